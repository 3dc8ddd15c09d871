#include "ui/prefs/general_view_controller.h"

#include <QVBoxLayout>
#include <utility>

#include "core/app_info.h"
#include "core/defaults.h"
#include "core/defaults_keys.h"
#include "core/localize.h"
#include "core/popup_msg.h"
#include "ui/base/binding_operators.h"
#include "ui/prefs/preferences_services.h"
#include "ui/prefs/setting_rows.h"

namespace vandrel {

GeneralViewController::GeneralViewController(std::function<void()> checkForUpdates,
                                             std::shared_ptr<LoginItemService> loginItem, QWidget* parent)
    : QWidget(parent),
      checkForUpdates_(std::move(checkForUpdates)),
      loginItem_(std::move(loginItem)),
      startAtLogin_(new QCheckBox(localizedText("_start_login"))),
      autoCheck_(new QCheckBox(localizedText("_check_updates_automatically"))),
      beta_(new QCheckBox(localizedText("Beta version")))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(startAtLogin_);
    layout->addWidget(autoCheck_);
    layout->addWidget(beta_);
    auto* checkNow = new QPushButton(localizedText("Check Now"));
    layout->addWidget(checkNow, 0, Qt::AlignLeft);
    layout->addWidget(new QLabel(localizedText("Version: ${0}").replace("${0}", currentVersion())));
    layout->addStretch(1);

    // The box shows the login item, not the stored setting: settings set aside leave the item where it was.
    startAtLogin_->setChecked(startAtLogin());
    bindButtonToAction(startAtLogin_, [this](bool on) { setStartAtLogin(on); }).disposed(bag_);
    bindSettingToButton(DefaultsKeys::app_isAutoCheckUpdates, autoCheck_).disposed(bag_);
    bindButtonToAction(autoCheck_, [this](bool on) { setIsAutoCheckUpdate(on); }).disposed(bag_);
    bindSettingToButton(DefaultsKeys::app_isCheckBetaUpdate, beta_).disposed(bag_);
    bindButtonToAction(beta_, [this](bool on) { setIsCheckBetaUpdate(on); }).disposed(bag_);
    connect(checkNow, &QPushButton::clicked, this, [this] { this->checkForUpdates(); });
}

bool GeneralViewController::startAtLogin() const
{
    return AppInfo::isStartAtLogin(loginItem_);
}

void GeneralViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The item may have come or gone while the tab was hidden.
    startAtLogin_->setChecked(startAtLogin());
}

void GeneralViewController::setStartAtLogin(bool on)
{
    const auto error = AppInfo::switchStartAtLogin(on, loginItem_);
    startAtLogin_->setChecked(startAtLogin());
    if (error)
        popupNotice(localized(on ? "Failed to turn on start at login: ${0}."
                                 : "Failed to turn off start at login: ${0}. Vandrel still starts at login.",
                              *error));
}

bool GeneralViewController::isAutoCheckUpdate() const
{
    return Defaults()[DefaultsKeys::app_isAutoCheckUpdates];
}

void GeneralViewController::setIsAutoCheckUpdate(bool on)
{
    storeCheckedSetting(DefaultsKeys::app_isAutoCheckUpdates, on, autoCheck_, autoCheck_->text());
}

bool GeneralViewController::isCheckBetaUpdate() const
{
    return Defaults()[DefaultsKeys::app_isCheckBetaUpdate];
}

void GeneralViewController::setIsCheckBetaUpdate(bool on)
{
    storeCheckedSetting(DefaultsKeys::app_isCheckBetaUpdate, on, beta_, beta_->text());
}

QString GeneralViewController::currentVersion() const
{
    return QString::fromStdString(AppInfo::version());
}

void GeneralViewController::checkForUpdates()
{
    callService(checkForUpdates_, "checkForUpdates", "no update source is configured");
}

}  // namespace vandrel

#include "ui/base/control_helpers.h"

#include <QPointer>

#include "core/localize.h"
#include "core/popup_msg.h"
#include "ui/base/ui_constants.h"

namespace vandrel {

void beMinimalLimited(QAbstractButton* button, int /*limitedWidth*/)
{
    if (button) button->setMinimumWidth(UIConstants::buttonMinWidth);
}

std::set<int> toVdModifiers(Qt::KeyboardModifiers flags, bool capsLock)
{
    std::set<int> codes;
    if (capsLock) codes.insert(57);
    if (flags & Qt::MetaModifier) codes.insert(55);
    if (flags & Qt::AltModifier) codes.insert(58);
    if (flags & Qt::ShiftModifier) codes.insert(56);
    if (flags & Qt::ControlModifier) codes.insert(59);
    return codes;
}

bool storeCheckedSetting(const DefaultsKey<bool>& key, bool on, QAbstractButton* box, const QString& name,
                         SettingsStore& store)
{
    const auto failure = store.trySet(key, on);
    if (!failure) return true;
    // A binding applies changes of the stored value only, and this one did not change.
    const QPointer<QAbstractButton> shown(box);
    if (shown) shown->setChecked(store.get(key));
    popupNotice(localized("${0} was not saved: ${1}. It shows the stored setting again.",
                          localized("\"${0}\"", name.toStdString()), *failure));
    return false;
}

}  // namespace vandrel

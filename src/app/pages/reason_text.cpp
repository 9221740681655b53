/*
 * Renders an engine Reason through the context's message lookup and decides which reasons fit the
 * "not found or busy" message.
 */
#include "reason_text.h"

#include <cerrno>

#include "page_context.h"

namespace zelkora::app {

QString reasonText(const core::Reason& reason, const PageContext& context)
{
    // Each message id is converted to Latin-1 for the char-pointer lookup; the temporary lives
    // through the call.
    return reason.text([&](const QString& id) { return context.text(id.toLatin1().constData()); });
}

bool notFoundOrBusy(const core::Reason& reason)
{
    using core::ReasonCode;
    switch (reason.code) {
    case ReasonCode::None:
    case ReasonCode::Internal:
    case ReasonCode::FileMissing:
    case ReasonCode::DanglingLink:
    case ReasonCode::InUse:
        return true;
    default:
        // Any other code still counts when the system error was ENOENT or EBUSY.
        return reason.systemError == ENOENT || reason.systemError == EBUSY;
    }
}

} // namespace zelkora::app

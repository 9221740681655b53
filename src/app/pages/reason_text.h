#pragma once

// An engine's reason in the window's language.

#include <QString>

#include "zelkora/core/reason.h"

namespace zelkora::app {

class PageContext;

// The sentence of a reason from the message catalogue, in the active language.
QString reasonText(const core::Reason& reason, const PageContext& context);
// Whether "file not found or busy" (IDS_8) says what happened: the cause is
// unknown, or the file is missing or held by another program or run.
bool notFoundOrBusy(const core::Reason& reason);

} // namespace zelkora::app

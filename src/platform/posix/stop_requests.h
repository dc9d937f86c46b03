#pragma once
// What the Qt backend needs of the stop request handlers to notice a request in its event loop.

namespace pellarn::host {

// A descriptor that becomes readable once a stop has been requested, for as long as the handlers are
// in place; -1 without them.
int StopRequestWakeDescriptor();

} // namespace pellarn::host

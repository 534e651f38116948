#pragma once
// Start-up of the export tool as the one instance of its program folder.
namespace kavo::ipc {
class SingleInstance;
}

namespace kavo::orvend {

// Claims the one instance. False when the process must end: silently when
// another instance runs; after a box and a log line when the program folder
// cannot be written (the tool keeps its settings, database and log there).
bool claimExportTool(ipc::SingleInstance& instance);

}  // namespace kavo::orvend

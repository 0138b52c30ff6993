// Windows: how a console event (Ctrl+C, Ctrl+Break, closing the console,
// logging off, shutting down) ends the command line. The engine's handler
// runs first and cleans up (an output rewritten in place is finished, the
// temporary files deleted); this one then says so and ends the process with
// the status a console interrupt gives, never 0.
#pragma once

namespace quillbrook::cli {

// Registers the command line's handler. Call it before the engine's
// (os::PrepareProcess): the system calls the last registered first.
void EndOnConsoleEvents();

// The handler, for tests to call as the system would after the engine's.
using ConsoleEventHandler = int(__stdcall*)(unsigned long event);
ConsoleEventHandler ConsoleEventHandlerForTesting();

}  // namespace quillbrook::cli

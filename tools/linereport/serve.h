// linereport serve: watches station directories, loads their new board
// records as they come, and serves the live view and the report page over
// HTTP. It only reads: no request changes the database or a file.
#pragma once

namespace linereport {

// argv[0] is "serve". The exit status: 0 ended by SIGTERM or SIGINT, 1 it
// could not listen, 2 wrong arguments.
int ServeMain(int argc, char** argv);

}  // namespace linereport

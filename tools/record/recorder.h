#pragma once

#include "audio.h"

namespace zqtools {

// The whole recorder program: record.com and rec_line.com differ only in the
// input they record.
int RecorderMain(SoundSource source, int argc, char** argv);

}  // namespace zqtools

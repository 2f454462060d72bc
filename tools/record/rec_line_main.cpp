/*
 * Starts the shared recorder with the line input as its source.
 */
#include "recorder.h"

int main(int argc, char** argv) {
    return zqtools::RecorderMain(zqtools::SoundSource::kLineIn, argc, argv);
}

// Writes a tiny model for the browser tests and benchmarks, which have no
// gguf writer of their own:
//   quillmer_tiny_model PATH [--loop] TOKEN...
// Each TOKEN is one token of the answer ("▁" stands for a leading space, as
// in the model's vocabulary); --loop starts the answer again after the last
// one instead of ending it. Exits 2 on a bad command line, 1 when the file
// cannot be written.
#include "tests/ai/tiny_model.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PATH [--loop] TOKEN...\n", argv[0]);
        return 2;
    }
    qm::test::TinyModel model;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--loop") model.loop = true;
        else model.answer.push_back(arg);
    }
    if (model.answer.empty()) {
        std::fprintf(stderr, "%s: no answer tokens given\n", argv[0]);
        return 2;
    }
    try {
        qm::test::write_tiny_model(argv[1], model);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}

// scriptasm: assembles a readable campaign script into the compiled format, or disassembles one.
//   tw_script_asm SOURCE OUTPUT
//   tw_script_asm -d COMPILED [FUNCTION_BASE GLOBAL_BASE]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "ScriptAssembler.h"
#include "ToolIo.h"

// Returns 2 for wrong usage and 1 for a file that cannot be read, parsed or assembled.
int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "-d") {
        std::ifstream in(argv[2], std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string text, error;
        // The buffer iterators bypass the stream's state flags, so this mainly catches a failed
        // open, which sets failbit without eofbit.
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "%s: cannot read\n", argv[2]);
            return 1;
        }
        // A base left out counts as 0, and atoi also turns text that is not a number into 0. With
        // "-d part.bin 120" the functions start at 120 and the globals at 0.
        if (!disassembleScript(bytes, text, error, argc > 3 ? std::atoi(argv[3]) : 0, argc > 4 ? std::atoi(argv[4]) : 0)) {
            std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
            return 1;
        }
        std::cout << text;
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE OUTPUT | -d COMPILED [FUNCTION_BASE GLOBAL_BASE]\n", argv[0]);
        return 2;
    }
    std::string source;
    if (!toolio::readSource(argv[1], source)) return 1;
    const ScriptAssembly result = assembleScript(source);
    if (!result.ok) {
        std::fprintf(stderr, "%s:%s\n", argv[1], result.error.c_str());
        return 1;
    }
    return toolio::writeOutput(argv[2], result.bytes);
}

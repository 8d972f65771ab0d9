// tw_shader_build <source.asm> <object file> [<source copy>]: assembles vertex or pixel shader
// assembly into the object file the shader manager loads; the optional copy is written as the
// program's source file (the game prefers the object code, so the source is only kept beside it).
#include <cstdio>
#include <fstream>
#include <sstream>

#include "ShaderBuilder.h"

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: tw_shader_build <source.asm> <object file> [<source copy>]\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "tw_shader_build: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string error;
    const std::vector<uint8_t> code = shaderbuilder::assemble(text.str(), &error);
    if (code.empty()) {
        std::fprintf(stderr, "tw_shader_build: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(code.data()), static_cast<std::streamsize>(code.size()));
    if (argc == 4) {
        std::ofstream copy(argv[3], std::ios::binary);
        copy << text.str();
        if (!copy) return 1;
    }
    return out ? 0 : 1;
}

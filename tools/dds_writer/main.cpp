// tw_dds_write <in.ppm|in.pam> <out.dds>: a binary PPM (P6, opaque) or PAM (P7, RGB_ALPHA) picture
// as an uncompressed DDS texture.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "DdsWriter.h"

namespace {
// Turns either format into tightly packed RGBA. The outputs count only when this returns true,
// since a failure can come after the size or some of the texels were stored.
bool readPicture(const std::string& path, uint32_t* width, uint32_t* height, std::vector<uint8_t>* rgba)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    uint32_t depth = 3;
    uint32_t maximum = 255;
    if (magic == "P6") {
        in >> *width >> *height >> maximum;
        // Exactly one byte of white space parts the header from the samples. Skipping more would
        // be wrong, because a first sample may itself have the value of a space or a newline.
        in.get();
    } else if (magic == "P7") {
        std::string key;
        // The keys may come in any order, and a line with an unknown key is skipped to its end.
        while (in >> key && key != "ENDHDR") {
            if (key == "WIDTH") in >> *width;
            else if (key == "HEIGHT") in >> *height;
            else if (key == "DEPTH") in >> depth;
            else if (key == "MAXVAL") in >> maximum;
            else { std::string rest; std::getline(in, rest); }
        }
        in.get();
    } else {
        return false;
    }
    if (!in || maximum != 255 || (depth != 3 && depth != 4) || *width == 0 || *height == 0 || *width > 8192 ||
        *height > 8192)
        return false;
    // Filled with 255 so that a picture of depth 3, which stores only channels 0 to 2, ends up
    // opaque.
    rgba->assign(static_cast<size_t>(*width) * *height * 4, 255);
    for (size_t i = 0; i < static_cast<size_t>(*width) * *height; ++i)
        for (uint32_t c = 0; c < depth; ++c) {
            const int value = in.get();
            // get() gives a negative value at the end of the file, so a truncated picture is
            // refused.
            if (value < 0) return false;
            (*rgba)[i * 4 + c] = static_cast<uint8_t>(value);
        }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tw_dds_write <in.ppm|in.pam> <out.dds>\n");
        return 2;
    }
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    if (!readPicture(argv[1], &width, &height, &rgba)) {
        std::fprintf(stderr, "tw_dds_write: %s is not a binary PPM or PAM picture\n", argv[1]);
        return 1;
    }
    return ddswriter::write(argv[2], width, height, rgba) ? 0 : 1;
}

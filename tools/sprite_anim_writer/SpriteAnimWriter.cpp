/*
 * Encodes animations, sheet frames and sound names as little-endian byte vectors and writes them
 * to files. The encoders share three small append helpers and put a count before each list, so a
 * reader knows how much follows. compileDescription drives them from text: it collects the lines
 * of one section in memory and writes that section's file when the next header or the end of the
 * text arrives. An error therefore leaves the files of earlier sections already written.
 */
#include "SpriteAnimWriter.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace spriteanim {
namespace {
// Appends the low byte first, whatever the host's byte order: 258 becomes 2, 1, 0, 0. The shifts
// work on an unsigned copy, so negative values keep their two's complement bits.
void i32(std::vector<uint8_t>& out, int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(bits >> shift));
}
void f32(std::vector<uint8_t>& out, float value)
{
    int32_t bits = 0;
    // Copies the bit pattern; a cast to int32_t would convert the value instead and lose the
    // fraction.
    std::memcpy(&bits, &value, 4);
    i32(out, bits);
}
void u16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
} // namespace

std::vector<uint8_t> encodeAnim(const std::vector<Animation>& animations)
{
    std::vector<uint8_t> out;
    i32(out, static_cast<int32_t>(animations.size()));
    for (const Animation& animation : animations) {
        i32(out, static_cast<int32_t>(animation.frames.size()));
        for (const Frame& frame : animation.frames) {
            i32(out, frame.coordIndex);
            f32(out, frame.duration);
        }
        u16(out, animation.playMode);
        u16(out, animation.loopFrame);
    }
    return out;
}

std::vector<uint8_t> encodeCoord(const CoordSet& set)
{
    std::vector<uint8_t> out;
    i32(out, set.sheetWidth);
    i32(out, set.sheetHeight);
    i32(out, set.partCount);
    i32(out, static_cast<int32_t>(set.frames.size()));
    // The four header values take 16 bytes and each frame 28, in exactly this order. folderLoader
    // in TutorialPictures.cpp reads a first frame at those offsets.
    for (const CoordFrame& f : set.frames)
        for (int32_t value : {f.offsetX, f.offsetY, f.zOffset, f.x, f.y, f.w, f.h}) i32(out, value);
    return out;
}

std::vector<uint8_t> encodeSound(const std::vector<std::string>& names)
{
    std::vector<uint8_t> out;
    i32(out, static_cast<int32_t>(names.size()));
    for (const std::string& name : names) {
        // The stored length leaves out the zero byte that follows the text: "abc" gives the length
        // 3 and then four bytes.
        i32(out, static_cast<int32_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
    }
    return out;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state and the write then does nothing, so this
    // one test covers both.
    return static_cast<bool>(file);
}

bool compileDescription(const std::string& text, const std::string& outputFolder, std::string* error)
{
    enum { NONE, ANIM, COORD, SOUND } section = NONE;
    std::string target;
    std::vector<Animation> animations;
    CoordSet coord;
    std::vector<std::string> names;
    // Writes the section collected so far and empties the collections for the next one. Before the
    // first header there is nothing to write, and that counts as success.
    auto flush = [&]() {
        if (section == NONE) return true;
        const std::string path = outputFolder + "/" + target;
        const bool ok = section == ANIM ? writeFile(path, encodeAnim(animations))
                        : section == COORD ? writeFile(path, encodeCoord(coord))
                                           : writeFile(path, encodeSound(names));
        if (!ok && error) *error = "cannot write " + path;
        animations.clear();
        coord = CoordSet{};
        names.clear();
        return ok;
    };
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream in(line);
        std::string word;
        if (!(in >> word) || word[0] == '#') continue;
        bool ok = true;
        if (word == "anim" || word == "coord" || word == "sound") {
            // The old section must go out before `section` and `target` change, since flush picks
            // the encoder and the path from them.
            if (!flush()) return false;
            section = word == "anim" ? ANIM : word == "coord" ? COORD : SOUND;
            ok = static_cast<bool>(in >> target);
            if (ok && section == COORD) ok = static_cast<bool>(in >> coord.sheetWidth >> coord.sheetHeight >> coord.partCount);
        } else if (word == "animation" && section == ANIM) {
            Animation animation;
            ok = static_cast<bool>(in >> animation.playMode >> animation.loopFrame);
            animations.push_back(animation);
        } else if (word == "frame" && section == ANIM && !animations.empty()) {
            Frame frame;
            ok = static_cast<bool>(in >> frame.coordIndex >> frame.duration);
            animations.back().frames.push_back(frame);
        } else if (word == "frame" && section == COORD) {
            CoordFrame f;
            ok = static_cast<bool>(in >> f.offsetX >> f.offsetY >> f.zOffset >> f.x >> f.y >> f.w >> f.h);
            coord.frames.push_back(f);
        } else if (word == "name" && section == SOUND) {
            std::string name;
            ok = static_cast<bool>(in >> name);
            names.push_back(name);
        } else {
            ok = false;
        }
        if (!ok) {
            if (error) *error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
            return false;
        }
    }
    // No header follows the last section, so it is written here.
    return flush();
}

} // namespace spriteanim

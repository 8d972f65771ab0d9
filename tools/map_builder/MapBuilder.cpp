/*
 * Turns the text of a zone graph into the bytes of a zone file. The statements are first gathered
 * into nodes, edges, decor groups and node decor; then the graph is checked as a whole, because a
 * line may name a node that a later line defines; then the tables are written one after another,
 * low byte first. The tables point into each other by position, so the order in which links and
 * points are written must match the running offsets written before them. A failed check throws a
 * BuildError, which ends the build and becomes the error text.
 */
#include "MapBuilder.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace {

// A value of -1 in directions or focus means that the node has none, and these defaults reach the
// file as they are when the source leaves the option out.
struct Node {
    int32_t x = 0, y = 0, kind = 0, encounter = 0, depth = 0, focus = -1;
    int32_t params[4] = {0, 0, 0, 0};
    int32_t directions[4] = {-1, -1, -1, -1};
    // Tells a node that a line has described from one that the map's operator[] has just created
    // with default values.
    bool defined = false;
};

struct Edge {
    int32_t from, to;
    std::vector<std::pair<int32_t, int32_t>> points;
};

struct Decor {
    std::string name;
    int32_t x, y, layer;
};

// Carries the message from any depth of the build to the single catch in buildMap. It does not
// derive from std::exception, so a handler for that type would miss it.
struct BuildError {
    std::string message;
};

[[noreturn]] void fail(int line, const std::string& message)
{
    throw BuildError{(line ? "line " + std::to_string(line) + ": " : std::string()) + message};
}

// Base 0 lets the prefix choose the notation: "0x10" is 16 and "010" is octal 8. The empty word
// needs its own test, because strtoll reads nothing from it and leaves end on the terminator,
// which looks like success.
int32_t number(const std::string& word, int line)
{
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 0);
    if (word.empty() || *end) fail(line, "bad number " + word);
    return static_cast<int32_t>(v);
}

void put8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
// The larger writers are built from the smaller ones, low part first, so 0x1234 becomes the bytes
// 34 12. The narrowing in put8 drops the higher bits, which is how -1 becomes 255 in one byte.
void put16(std::vector<uint8_t>& out, uint32_t v) { put8(out, v); put8(out, v >> 8); }
void put32(std::vector<uint8_t>& out, uint32_t v) { put16(out, v); put16(out, v >> 16); }

// The position of a name is its index in Node::directions and also the order of the four direction
// bytes in the file, so reordering the names changes the format.
const char* const kDirectionNames[4] = {"right", "up", "left", "down"};

}  // namespace

// On false only error is meaningful. The size check for 16-bit indices comes after the first table
// has been written, so out can then hold part of a file.
bool buildMap(const std::string& source, std::vector<uint8_t>& out, std::string& error)
{
    try {
        std::map<int32_t, Node> nodes;
        std::vector<Edge> edges;
        std::vector<std::vector<Decor>> groups;
        std::map<int32_t, int32_t> nodeDecor;
        bool decorSection = false;

        std::istringstream in(source);
        std::string text;
        int line = 0;
        while (std::getline(in, text)) {
            ++line;
            // The comment goes before the line is split, so a semicolon cannot be part of a decor
            // name.
            if (const size_t c = text.find(';'); c != std::string::npos) text.erase(c);
            std::istringstream words(text);
            std::vector<std::string> w;
            for (std::string s; words >> s;) w.push_back(s);
            if (w.empty()) continue;
            if (w[0] == "node") {
                if (w.size() < 4) fail(line, "node ID X Y [options]");
                const int32_t id = number(w[1], line);
                // The negative test comes first so that such an id never enters the map. For a new
                // id nodes[id] creates the entry with defined false, and a second line for the
                // same id finds it true.
                if (id < 0 || nodes[id].defined) fail(line, "node " + w[1] + " defined twice or negative");
                Node& n = nodes[id];
                n.defined = true;
                n.x = number(w[2], line);
                n.y = number(w[3], line);
                for (size_t i = 4; i < w.size(); ++i) {
                    const size_t eq = w[i].find('=');
                    if (eq == std::string::npos) fail(line, "option without a value: " + w[i]);
                    const std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
                    if (key == "kind") n.kind = number(value, line);
                    else if (key == "encounter") n.encounter = number(value, line);
                    else if (key == "depth") n.depth = number(value, line);
                    else if (key == "focus") n.focus = number(value, line);
                    else if (key == "params") {
                        std::istringstream ps(value);
                        std::string p;
                        // Values that are not given stay 0: "params=5,7" yields 5, 7, 0, 0. An
                        // empty item between two commas is refused by number.
                        for (int k = 0; k < 4 && std::getline(ps, p, ','); ++k) n.params[k] = number(p, line);
                    } else {
                        const auto it = std::find(std::begin(kDirectionNames), std::end(kDirectionNames), key);
                        if (it == std::end(kDirectionNames)) fail(line, "unknown node option " + key);
                        // The distance from the start of the name table is the slot, so "left=3"
                        // sets directions[2] to 3. Whether node 3 exists is checked after the last
                        // line, since it may be defined further down.
                        n.directions[it - std::begin(kDirectionNames)] = number(value, line);
                    }
                }
            } else if (w[0] == "edge") {
                if (w.size() < 3) fail(line, "edge FROM TO X,Y ...");
                Edge e{number(w[1], line), number(w[2], line), {}};
                for (size_t i = 3; i < w.size(); ++i) {
                    const size_t comma = w[i].find(',');
                    if (comma == std::string::npos) fail(line, "point X,Y expected: " + w[i]);
                    e.points.emplace_back(number(w[i].substr(0, comma), line), number(w[i].substr(comma + 1), line));
                }
                edges.push_back(e);
            } else if (w[0] == "group") {
                // Set even for a group that stays empty, because the presence of the decor section
                // in the file depends on this flag and not on the number of sprites.
                decorSection = true;
                groups.emplace_back();
            } else if (w[0] == "decor") {
                if (w.size() != 5) fail(line, "decor NAME X Y LAYER");
                decorSection = true;
                if (groups.empty()) groups.emplace_back();
                groups.back().push_back(Decor{w[1], number(w[2], line), number(w[3], line), number(w[4], line)});
            } else if (w[0] == "nodedecor") {
                if (w.size() != 3) fail(line, "nodedecor NODE DECOR");
                decorSection = true;
                // A later line for the same node replaces the earlier one.
                nodeDecor[number(w[1], line)] = number(w[2], line);
            } else {
                fail(line, "unknown statement " + w[0]);
            }
        }

        const int32_t count = static_cast<int32_t>(nodes.size());
        // The map holds count different ids, so finding each of 0 to count - 1 proves that there
        // are no others. With ids 0, 1 and 3 the count is 3 and 2 is reported missing.
        for (int32_t i = 0; i < count; ++i)
            if (!nodes.count(i)) fail(0, "node ids must run from 0 without gaps; " + std::to_string(i) + " is missing");

        // Links in edge order, and the pairs the edges join.
        std::vector<std::vector<int32_t>> links(static_cast<size_t>(count));
        std::set<std::pair<int32_t, int32_t>> joined;
        for (const Edge& e : edges) {
            if (e.from < 0 || e.from >= count || e.to < 0 || e.to >= count) fail(0, "edge joins a missing node");
            if (e.from == e.to) fail(0, "edge from node " + std::to_string(e.from) + " to itself");
            // Sorting the two ends makes the pair independent of direction, so an edge 5 to 2
            // collides with an edge 2 to 5.
            const auto pair = std::minmax(e.from, e.to);
            if (!joined.insert(pair).second)
                fail(0, "two edges join nodes " + std::to_string(pair.first) + " and " + std::to_string(pair.second));
            // Both ends get a link, so the link table holds two entries for each edge. Edges 0-1
            // and 0-2 give node 0 the links 1, 2 and nodes 1 and 2 the link 0.
            links[e.from].push_back(e.to);
            links[e.to].push_back(e.from);
        }
        size_t totalDecor = 0;
        for (const auto& g : groups) totalDecor += g.size();
        for (const auto& [id, n] : nodes) {
            for (int d = 0; d < 4; ++d) {
                const int32_t to = n.directions[d];
                if (to < 0) continue;
                const std::string where = "node " + std::to_string(id) + " " + kDirectionNames[d];
                // A direction is written as a single byte in which -1 stands for none, so a target
                // has to stay within the positive half of a signed byte.
                if (to >= count || to > 127) fail(0, where + " leads to a missing node");
                if (to == id) fail(0, where + " leads to itself");
                if (!joined.count(std::minmax(id, to))) fail(0, where + " leads to node " + std::to_string(to) + " without an edge");
                const Node& back = nodes.at(to);
                // Any of the four directions of the other node will do; it need not be the
                // opposite one.
                if (std::find(std::begin(back.directions), std::end(back.directions), id) == std::end(back.directions))
                    fail(0, where + " leads to node " + std::to_string(to) + ", which has no direction back");
            }
            if (n.focus < -1 || n.focus >= count) fail(0, "node " + std::to_string(id) + " focuses on a missing node");
        }
        for (const auto& [node, decor] : nodeDecor)
            if (node < 0 || node >= count || decor < -1 || decor >= static_cast<int32_t>(totalDecor))
                fail(0, "nodedecor " + std::to_string(node) + " " + std::to_string(decor) + " out of range");

        out.clear();
        // 1. nodes and their first links
        put32(out, static_cast<uint32_t>(count));
        // The map iterates in ascending id and the ids have no gaps, so the position of a record
        // is its node id. Each record takes 48 bytes.
        for (const auto& [id, n] : nodes) {
            put32(out, static_cast<uint32_t>(n.x));
            put32(out, static_cast<uint32_t>(n.y));
            put16(out, static_cast<uint32_t>(links[id].size()));
            put16(out, 0);
            for (int d = 0; d < 4; ++d) put8(out, static_cast<uint32_t>(n.directions[d]));
            put32(out, static_cast<uint32_t>(n.kind));
            for (int k = 0; k < 4; ++k) put16(out, static_cast<uint32_t>(n.params[k]));
            put32(out, static_cast<uint32_t>(n.encounter));
            put32(out, static_cast<uint32_t>(n.depth));
            put32(out, static_cast<uint32_t>(n.focus));
            put32(out, 0);
            put32(out, 0);
        }
        // A running sum gives each node the start of its run in the link list: link counts 2, 1, 1
        // give 0, 2, 3. Afterwards it holds the total, which the link list uses as its length.
        uint32_t firstLink = 0;
        for (int32_t i = 0; i < count; ++i) {
            put16(out, firstLink);
            firstLink += static_cast<uint32_t>(links[i].size());
        }
        // 2. spline-point list (every edge's points in the point table, in order)
        uint32_t pointCount = 0;
        for (const Edge& e : edges) pointCount += static_cast<uint32_t>(e.points.size());
        // Both totals are tested because the offsets and point numbers are stored in 16 bits and
        // would wrap without notice.
        if (pointCount > 0xFFFF || firstLink > 0xFFFF) fail(0, "map too large for 16-bit indices");
        put32(out, pointCount);
        // Entry i simply names point i, which holds because the point table below is written in
        // the same edge order.
        for (uint32_t i = 0; i < pointCount; ++i) put16(out, i);
        // 3., 4. edges and their first spline points
        put32(out, static_cast<uint32_t>(edges.size()));
        for (const Edge& e : edges) {
            put16(out, static_cast<uint32_t>(e.from));
            put16(out, static_cast<uint32_t>(e.to));
            put16(out, static_cast<uint32_t>(e.points.size()));
            put16(out, 0);
            put16(out, 0);
            put16(out, 0);
        }
        // The same running sum as for the links: edges with 3, 0 and 2 points start at 0, 3 and 3.
        uint32_t firstPoint = 0;
        for (const Edge& e : edges) {
            put16(out, firstPoint);
            firstPoint += static_cast<uint32_t>(e.points.size());
        }
        // 5. points
        put32(out, pointCount);
        for (const Edge& e : edges)
            for (const auto& [x, y] : e.points) {
                put32(out, static_cast<uint32_t>(x));
                put32(out, static_cast<uint32_t>(y));
            }
        // 6. link list
        put32(out, firstLink);
        // Must follow node order and keep the order within each node, or the first links written
        // above would point at the wrong runs.
        for (const auto& l : links)
            for (int32_t to : l) put16(out, static_cast<uint32_t>(to));
        // 7., 8. decor and node decor links
        if (decorSection) {
            put32(out, static_cast<uint32_t>(groups.size()));
            for (const auto& g : groups) {
                put32(out, static_cast<uint32_t>(g.size()));
                for (const Decor& d : g) {
                    put32(out, static_cast<uint32_t>(d.name.size()));
                    out.insert(out.end(), d.name.begin(), d.name.end());
                    put16(out, static_cast<uint32_t>(d.x));
                    put16(out, static_cast<uint32_t>(d.y));
                    put16(out, static_cast<uint32_t>(d.layer));
                }
            }
            // One entry for each node, or no table when no nodedecor line was given. A node
            // without decor gets all bits set, the same value as an explicit -1.
            if (!nodeDecor.empty())
                for (int32_t i = 0; i < count; ++i) {
                    const auto it = nodeDecor.find(i);
                    put32(out, it == nodeDecor.end() ? 0xFFFFFFFFu : static_cast<uint32_t>(it->second));
                }
        }
        return true;
    } catch (const BuildError& e) {
        error = e.message;
        return false;
    }
}

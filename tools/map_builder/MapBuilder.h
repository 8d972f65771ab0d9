// Builds a zone file ("map.spl") from a readable graph, checking that links and pad directions
// agree. Source text, one statement per line (";" starts a comment):
//   node ID X Y [kind=K] [params=P0,P1,P2,P3] [encounter=F] [depth=D] [focus=N]
//        [right=N] [up=N] [left=N] [down=N]
//   edge FROM TO X,Y X,Y ...        a walkable edge and its spline points, from FROM to TO
//   group                           starts a group of decor sprites
//   decor NAME X Y LAYER            a decor sprite of the current group (a group is opened if none is)
//   nodedecor NODE DECOR            the decor sprite (index over all groups) that belongs to a node
// Node ids run from 0 without gaps. Each node links to the nodes its edges join, in edge order.
// The check: a pad direction must lead to a different node joined to this one by an edge, and that
// node must have a direction back; no two edges may join the same pair of nodes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool buildMap(const std::string& source, std::vector<uint8_t>& out, std::string& error);

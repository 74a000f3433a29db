#pragma once

// A reply as the agent writes them, for the chat's benches: headings, paragraphs with
// inline markup and links, lists, code blocks, tables and quotes, at least `bytes` long.

#include <cstddef>
#include <string>

namespace ombrel::bench {

inline std::string syntheticReply(std::size_t bytes) {
    std::string reply;
    int section = 0;
    while (reply.size() < bytes) {
        ++section;
        reply += "## Part " + std::to_string(section) + ": what to pack\n\n";
        reply += "The **coastal route** is the easier one in *early spring*, and the "
                 "[tide tables](https://example.org/tides/" + std::to_string(section) +
                 ") say the crossing is safe before `10:30`. Plan a rest day after the third stage, "
                 "where the hostel keeps a drying room and the ferry runs twice a day.\n\n";
        reply += "- a light shell and **two** base layers\n- a map of the [northern loop](https://example.org/map)\n"
                 "  - the spare batteries, in a dry bag\n1. Book the ferry\n2. Check the forecast the evening "
                 "before\n\n";
        if (section % 3 == 0)
            reply += "```bash\ncurl -s https://example.org/forecast | jq '.days[0]'\necho done\n```\n\n";
        if (section % 4 == 0)
            reply += "| Stage | Distance | Climb |\n|---|---:|---:|\n| 1 | 14 km | 320 m |\n| 2 | 19 km | 610 m |\n\n";
        reply += "> Leave the route card with the warden.\n\n";
    }
    return reply;
}

}  // namespace ombrel::bench

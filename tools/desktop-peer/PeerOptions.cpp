/*
 * Turns the argument list into a PeerOptions in one left-to-right pass, then checks which options
 * may stand together. The pass stops at the first argument it can't take, and the combination
 * checks run only on a fully read line. Either way the outcome is in res.error, which stays empty
 * on success. Options already stored are returned even with an error, so a caller has to look at
 * error first.
 */
#include "PeerOptions.h"

#include <cstdint>
#include <limits>

namespace DesktopPeer
{
    const char* const c_usage =
        "usage: desktop-peer (--host-port N | --listen | --tcp-listen N | --shmem NAME)\n"
        "                    [--config FILE] [--debug-marker] [--log]\n"
        "                    [--drop-after N] [--corrupt K] [--stop-reading-after N]\n"
        "                    [--cut-packet K] [--read-batch N]\n"
        "                    [--transp-test | --bench | --role echo|numbers]\n";

    namespace
    {
        // A decimal number from `min` up, else nothing.
        std::optional<std::uint64_t> Number(const std::string& text, std::uint64_t min, std::uint64_t max)
        {
            // At most eighteen digits keep the value below 10^18, so the arithmetic can't overflow
            // 64 bits before the range check. Leading zeros count towards that length.
            if (text.empty() || text.size() > 18) return std::nullopt;
            std::uint64_t value = 0;
            for (char c : text)
            {
                if (c < '0' || c > '9') return std::nullopt;
                value = value * 10 + std::uint64_t(c - '0');
            }
            if (value < min || value > max) return std::nullopt;
            return value;
        }
    }

    ParseResult ParseOptions(const std::vector<std::string>& args)
    {
        ParseResult res;
        PeerOptions& o = res.options;
        const std::uint64_t anyCount = std::numeric_limits<std::uint32_t>::max();
        for (std::size_t i = 0; i < args.size(); ++i)
        {
            const std::string& arg = args[i];
            const bool hasValue = i + 1 < args.size();
            // Moves i onto the value, so that the loop's own step then passes it. The && in the
            // chain calls this only after the option's name has matched; otherwise an unrelated
            // branch would eat an argument.
            auto count = [&](std::uint64_t min, std::uint64_t max) -> std::optional<std::uint64_t> {
                if (!hasValue) return std::nullopt;
                return Number(args[++i], min, max);
            };
            // A known option with a missing or unusable value matches no branch and ends in the
            // final else, as an unknown one does: "--host-port 0" gives "bad argument
            // '--host-port'". An empty --shmem name is refused there too, because an empty
            // shMemName means the option was not given.
            std::optional<std::uint64_t> n;
            if (arg == "--listen") o.listen = true;
            else if (arg == "--debug-marker") o.debugMarker = true;
            else if (arg == "--log") o.log = true;
            else if (arg == "--transp-test") o.transpTest = true;
            else if (arg == "--bench") o.bench = true;
            else if (arg == "--config" && hasValue) o.configFile = args[++i];
            else if (arg == "--host-port" && (n = count(1, 65535))) o.hostPort = int(*n);
            else if (arg == "--tcp-listen" && (n = count(0, 65535))) o.tcpListen = int(*n);
            else if (arg == "--shmem" && hasValue && !args[i + 1].empty()) o.shMemName = args[++i];
            else if (arg == "--drop-after" && (n = count(1, anyCount))) o.faults.dropAfter = *n;
            else if (arg == "--corrupt" && (n = count(1, anyCount))) o.faults.corruptPacket = *n;
            else if (arg == "--stop-reading-after" && (n = count(0, anyCount))) o.faults.stopReadingAfter = *n;
            else if (arg == "--cut-packet" && (n = count(1, anyCount))) o.faults.cutPacket = *n;
            else if (arg == "--read-batch" && (n = count(1, 1024))) o.faults.readBatch = std::size_t(*n);
            else if (arg == "--role" && hasValue && (args[i + 1] == "echo" || args[i + 1] == "numbers")) o.role = args[++i];
            else
            {
                res.error = "bad argument '" + arg + "'";
                return res;
            }
        }
        // Counts kinds, not occurrences: a repeated --host-port counts once and its last value
        // holds, while --listen with --shmem x makes 2 and is refused. --tcp-listen 0 counts as
        // well, since has_value looks at presence, not at the number.
        const int sides = int(o.listen) + int(o.hostPort.has_value()) + int(o.tcpListen.has_value()) +
                          int(!o.shMemName.empty());
        if (sides != 1)
        {
            res.error = "give exactly one of --host-port, --listen, --tcp-listen and --shmem";
        }
        else if (o.transpTest && o.bench)
        {
            res.error = "give at most one of --transp-test, --bench and --role";
        }
        else if ((o.transpTest || o.bench) && !o.role.empty())
        {
            res.error = "give at most one of --transp-test, --bench and --role";
        }
        else if (!o.role.empty() && !o.hostPort)
        {
            res.error = "--role needs --host-port";
        }
        return res;
    }
}

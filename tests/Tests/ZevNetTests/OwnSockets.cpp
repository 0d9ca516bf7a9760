/*
 * Finds the UDP ports of this process by joining two views of /proc on the socket inode. The links
 * in /proc/self/fd give the inodes this process holds; the rows of /proc/net/udp, which lists IPv4
 * sockets of other processes too, are kept only if their inode is among them.
 */
#include "OwnSockets.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace NetLoopTest
{
    namespace
    {
        // The inodes behind this process's socket descriptors.
        std::set<std::string> OwnSocketInodes()
        {
            std::set<std::string> inodes;
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec))
            {
                const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
                const std::string prefix = "socket:[";
                if (!ec && target.rfind(prefix, 0) == 0)
                {
                    // Cuts the number out of the brackets: "socket:[12345]" has 14 characters,
                    // less 8 for the prefix and 1 for the bracket leaves 5.
                    inodes.insert(target.substr(prefix.size(), target.size() - prefix.size() - 1));
                }
            }
            return inodes;
        }
    }

    std::set<int> OwnUdpPorts()
    {
        const std::set<std::string> own = OwnSocketInodes();
        std::set<int> ports;
        std::ifstream table("/proc/net/udp");
        std::string line;
        std::getline(table, line);  // the heading
        while (std::getline(table, line))
        {
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
            std::istringstream fields(line);
            std::string sl, local, remote, st, queues, timer, retr, uid, timeout, inode;
            fields >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode;
            if (own.count(inode) != 0)
            {
                // The address is hexadecimal, as "0100007F:0401": the part after the colon, read
                // in base 16, is port 1025.
                ports.insert(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
            }
        }
        return ports;
    }
}

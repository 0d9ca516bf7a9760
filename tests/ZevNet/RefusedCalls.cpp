#include "RefusedCalls.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

namespace NetTest
{
    bool RefuseCalls(long call, int error, const std::vector<std::uint32_t>& laterArgs)
    {
        // The call's number, then each argument, each compared in turn; any
        // difference jumps to the last instruction, which lets the call be.
        std::vector<sock_filter> filter;
        const std::size_t allowAt = 2 * laterArgs.size() + 3;
        const auto check = [&](std::size_t offset, std::uint32_t value) {
            filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(offset)));
            const auto toAllow = static_cast<unsigned char>(allowAt - filter.size() - 1);
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, toAllow));
        };
        check(offsetof(seccomp_data, nr), static_cast<std::uint32_t>(call));
        for (std::size_t i = 0; i < laterArgs.size(); ++i)
        {
            // The low half of the argument (the machine is little-endian).
            check(offsetof(seccomp_data, args) + (i + 1) * sizeof(std::uint64_t), laterArgs[i]);
        }
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
        return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
               syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
    }
}

#pragma once
// Utils::ZombieDetector: a member that proves, on demand, that the object
// holding it is still alive. It owns a small signed heap block that names
// the detector, and keeps the complement of the block's address as a check
// word; AssertAlive checks block, signatures and owner together. A detector
// whose memory was freed (destroyed), overwritten or copied byte by byte into
// another object fails one of the checks, and the failure is fatal:
//   "Zombie detected! MemInfo: <reason>[; Ctor Info: <text>][; Assert Info: <text>]".
//
// No lock: the thread that uses the owning object makes the checks. The
// process-wide collision counter (a fresh block that already named this
// detector and was not used) is atomic.

#include <cstdint>
#include <memory>
#include <string>

namespace Utils
{
    class ZombieDetector
    {
    public:
        // The signed block. Only m_captured is set when a block is made; the
        // rest holds whatever the fresh memory held until Capture signs it.
        struct MemBlock
        {
            static constexpr std::uint32_t c_headerSignature = 0x90C1;
            static constexpr std::uint32_t c_aliveSignature = 0xA110E;

            MemBlock() : m_captured(false) {}

            // Signs the block for pOwner; false (a collision, nothing
            // changed) when the fresh memory already names pOwner. Fatal
            // "!m_captured" and "pOwner != 0".
            bool Capture(const ZombieDetector* pOwner);

            // Checks 3 to 6 of AssertAlive; the reason of the first that
            // fails goes to reason when given. Fatal "pOwner != 0".
            bool Validate(const ZombieDetector* pOwner, std::string* reason) const;

            bool m_captured;
            std::uint32_t m_headerSignature;
            const ZombieDetector* m_owner;
            std::uint32_t m_aliveSignature;
        };

        // ctorInfo is kept as a pointer (a text that lives as long as the
        // program) and may be null.
        explicit ZombieDetector(const char* ctorInfo);
        // The copy gets a block of its own; the original must be alive.
        ZombieDetector(const ZombieDetector& other);
        ZombieDetector& operator=(const ZombieDetector& other);
        ~ZombieDetector();

        bool Alive() const;
        // Fatal, then abort, when a check fails; info may be null.
        void AssertAlive(const char* info = nullptr) const;

        // "Null memory block", "Bad pointer to block", or the block's own
        // checks against this detector.
        bool ValidateBlock(const MemBlock* block, std::string* reason) const;

    private:
        void Init(const char* ctorInfo);

        std::unique_ptr<MemBlock> m_block;
        std::uintptr_t m_checkWord;
        const char* m_ctorInfo;
    };

    // "ZombieDetector collisions " and the count of initialisations that met
    // at least one collision.
    std::string ZombieDetectorStats();
}

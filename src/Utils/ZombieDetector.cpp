/*
 * Ties a detector to a separately allocated block that points back at it, so that either side can
 * expose a mismatch. Init signs a new block and stores the complement of its address; the checks
 * then go from the pointer, through the check word, to the block's signatures and owner. Alive
 * reports the outcome as a bool, while AssertAlive turns a failure into a fatal message. Copying
 * and assigning pass on the construction text alone and run Init again, since a block is valid for
 * one detector's address.
 */
#include "Utils/ZombieDetector.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/AtomicTypes.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace
{
    // Collided blocks held at once within one initialisation.
    constexpr std::size_t c_collisionLimit = 32;

    Utils::AtomicInt g_collisions;

    std::uintptr_t AddressOf(const void* p)
    {
        return reinterpret_cast<std::uintptr_t>(p);
    }
}

namespace Utils
{
    bool ZombieDetector::MemBlock::Capture(const ZombieDetector* pOwner)
    {
        ESS_ASSERT(!m_captured);
        ESS_ASSERT(pOwner != 0);

        // The field has not been written yet: read its bytes, not the value.
        const ZombieDetector* previous;
        std::memcpy(&previous, reinterpret_cast<const unsigned char*>(this) + offsetof(MemBlock, m_owner),
                    sizeof(previous));
        // Returning before any field is written leaves m_captured false, so a collided block would
        // also fail Validate.
        if (previous == pOwner) return false;

        m_captured = true;
        m_headerSignature = c_headerSignature;
        m_owner = pOwner;
        m_aliveSignature = c_aliveSignature;
        return true;
    }

    bool ZombieDetector::MemBlock::Validate(const ZombieDetector* pOwner, std::string* reason) const
    {
        ESS_ASSERT(pOwner != 0);
        const char* failure = nullptr;
        if (!m_captured) failure = "Not captured!";
        else if (m_headerSignature != c_headerSignature) failure = "Bad header signature";
        else if (m_aliveSignature != c_aliveSignature) failure = "Bad alive signature";
        else if (m_owner != pOwner) failure = "Different owner";

        // The chain above stops at the first mismatch, so the reason names the earliest failed
        // check. A detector copied byte by byte gets as far as the last one: block pointer and
        // check word agree, but the owner is still the original's address.
        if (failure && reason) *reason = failure;
        return failure == nullptr;
    }

    ZombieDetector::ZombieDetector(const char* ctorInfo) : m_checkWord(0), m_ctorInfo(nullptr)
    {
        Init(ctorInfo);
    }

    ZombieDetector::ZombieDetector(const ZombieDetector& other) : m_checkWord(0), m_ctorInfo(nullptr)
    {
        other.AssertAlive("ZombieDetector copy ctor");
        Init(other.m_ctorInfo);
    }

    ZombieDetector& ZombieDetector::operator=(const ZombieDetector& other)
    {
        // Assigning to itself keeps the present block; going on would replace it for nothing.
        if (&other == this) return *this;
        other.AssertAlive("ZombieDetector operator=");
        Init(other.m_ctorInfo);
        return *this;
    }

    ZombieDetector::~ZombieDetector()
    {
        m_block.reset();
        m_checkWord = 0;
    }

    void ZombieDetector::Init(const char* ctorInfo)
    {
        m_ctorInfo = ctorInfo;
        // Collided blocks stay allocated until a block is captured, so that
        // the allocator cannot hand the same memory back.
        std::vector<std::unique_ptr<MemBlock>> collided;
        while (true)
        {
            auto block = std::make_unique<MemBlock>();
            if (block->Capture(this))
            {
                // Taken before the move, which leaves block null; afterwards the check word would
                // be the complement of 0.
                m_checkWord = ~AddressOf(block.get());
                m_block = std::move(block);
                return;
            }
            // Tested before the push, so an initialisation that meets three collisions adds one to
            // the counter, not three.
            if (collided.empty()) g_collisions.Inc();
            collided.push_back(std::move(block));
            if (collided.size() >= c_collisionLimit)
            {
                ESS::DoAssert(L"ZombieDetector -- collision limit", ESS_HERE, true);
            }
        }
    }

    bool ZombieDetector::ValidateBlock(const MemBlock* block, std::string* reason) const
    {
        // An address ANDed with its own complement gives 0. If the block was at 0x1000 and the
        // pointer now reads 0x1010, bit 0x10 is set in both the pointer and the check word, and
        // the block is not dereferenced.
        const char* failure = nullptr;
        if (block == nullptr) failure = "Null memory block";
        else if ((AddressOf(block) & m_checkWord) != 0) failure = "Bad pointer to block";
        else return block->Validate(this, reason);

        if (reason) *reason = failure;
        return false;
    }

    bool ZombieDetector::Alive() const
    {
        return ValidateBlock(m_block.get(), nullptr);
    }

    void ZombieDetector::AssertAlive(const char* info) const
    {
        std::string reason;
        if (ValidateBlock(m_block.get(), &reason)) return;

        // The construction text is read only while the detector's own fields
        // agree (block pointer and check word): in an overwritten or freed
        // detector the text pointer is garbage too.
        const bool ownFieldsIntact = m_block && (AddressOf(m_block.get()) & m_checkWord) == 0;
        std::string text = "Zombie detected! MemInfo: " + reason;
        if (m_ctorInfo && ownFieldsIntact) text += std::string("; Ctor Info: ") + m_ctorInfo;
        if (info) text += std::string("; Assert Info: ") + info;
        ESS::DoAssert(ESS::ToWide(text), ESS_HERE, true);
    }

    std::string ZombieDetectorStats()
    {
        return "ZombieDetector collisions " + std::to_string(g_collisions.AtomicLoad());
    }
}

// Chunk pools for the symbol tables: names and table nodes are packed into
// 4096-byte chunks, so that forgetting the symbols frees a few chunk chains
// instead of thousands of small objects. A pool has a chunk limit; running past
// it (or out of memory) makes an allocation fail, which the loader reports as
// memory exhausted.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvo::symbols {

class ChunkPool {
public:
    static constexpr std::size_t kChunkSize = 4096;
    // Room for one allocation: the chunk less the bytes a chunk keeps for itself.
    static constexpr std::size_t kMaxAllocation = 4091;

    explicit ChunkPool(std::size_t maxChunks) : m_maxChunks(maxChunks) {}
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;
    // A moved-from pool is empty.
    ChunkPool(ChunkPool&& other) noexcept
        : m_slabs(std::move(other.m_slabs)),
          m_nextSlab(std::exchange(other.m_nextSlab, 0)),
          m_chunk(std::exchange(other.m_chunk, nullptr)),
          m_slabLeft(std::exchange(other.m_slabLeft, 0)),
          m_chunkCount(std::exchange(other.m_chunkCount, 0)),
          m_used(std::exchange(other.m_used, 0)),
          m_maxChunks(other.m_maxChunks) {
        other.m_slabs.clear();
    }
    ChunkPool& operator=(ChunkPool&& other) noexcept {
        if (this != &other) {
            m_slabs = std::move(other.m_slabs);
            other.m_slabs.clear();
            m_nextSlab = std::exchange(other.m_nextSlab, 0);
            m_chunk = std::exchange(other.m_chunk, nullptr);
            m_slabLeft = std::exchange(other.m_slabLeft, 0);
            m_chunkCount = std::exchange(other.m_chunkCount, 0);
            m_used = std::exchange(other.m_used, 0);
            m_maxChunks = other.m_maxChunks;
        }
        return *this;
    }

    // size bytes aligned to align (a power of two up to alignof(max_align_t)),
    // or nullptr when the request is larger than kMaxAllocation, the chunk
    // limit is reached or no memory is left. Never throws.
    void* allocate(std::size_t size, std::size_t align) noexcept {
        if (size > kMaxAllocation || align > alignof(std::max_align_t)) {
            return nullptr;
        }
        std::size_t offset = (m_used + align - 1) & ~(align - 1);
        if (m_chunk == nullptr || offset + size > kMaxAllocation) {
            if (!addChunk()) {
                return nullptr;
            }
            offset = 0;
        }
        m_used = offset + size;
        return m_chunk + offset;
    }

    // Forgets every allocation but keeps the memory, so that the next tables
    // are built in pages that are already mapped (and warm) instead of fresh
    // ones. Everything allocated before is invalid afterwards.
    void clear() noexcept {
        m_nextSlab = 0;
        m_chunk = nullptr;
        m_slabLeft = 0;
        m_chunkCount = 0;
        m_used = 0;
    }

    std::size_t chunkCount() const noexcept { return m_chunkCount; }
    std::size_t maxChunks() const noexcept { return m_maxChunks; }

private:
    // Chunks are taken from slabs of several chunks, doubling up to this many,
    // so that a large table costs few heap blocks and a small one stays small.
    static constexpr std::size_t kMaxSlabChunks = 16;

    struct Slab {
        std::unique_ptr<std::byte[]> memory;
        std::size_t chunks;
    };

    bool addChunk() noexcept {
        if (m_chunkCount >= m_maxChunks) {
            return false;
        }
        if (m_slabLeft > 0) {
            --m_slabLeft;
            m_chunk += kChunkSize;
        } else if (m_nextSlab < m_slabs.size()) {
            // A slab kept from before the last clear().
            const Slab& slab = m_slabs[m_nextSlab++];
            m_chunk = slab.memory.get();
            m_slabLeft = slab.chunks - 1;
        } else {
            std::size_t n = std::min({kMaxSlabChunks, std::max<std::size_t>(m_chunkCount, 1),
                                      m_maxChunks - m_chunkCount});
            try {
                if (m_slabs.size() == m_slabs.capacity()) {
                    m_slabs.reserve(std::max<std::size_t>(8, m_slabs.size() * 2));
                }
                std::unique_ptr<std::byte[]> memory;
                try {
                    // Not zeroed: every allocation is written before it is read.
                    memory = std::make_unique_for_overwrite<std::byte[]>(n * kChunkSize);
                } catch (const std::bad_alloc&) {
                    n = 1;
                    memory = std::make_unique_for_overwrite<std::byte[]>(kChunkSize);
                }
                m_chunk = memory.get();
                m_slabs.push_back({std::move(memory), n});  // capacity reserved: cannot throw
                m_nextSlab = m_slabs.size();
            } catch (const std::bad_alloc&) {
                return false;
            }
            m_slabLeft = n - 1;
        }
        ++m_chunkCount;
        m_used = 0;
        return true;
    }

    std::vector<Slab> m_slabs;
    std::size_t m_nextSlab = 0;    // the first slab not taken since the last clear()
    std::byte* m_chunk = nullptr;  // the chunk allocations are taken from
    std::size_t m_slabLeft = 0;    // unused chunks after m_chunk in the current slab
    std::size_t m_chunkCount = 0;
    std::size_t m_used = 0;
    std::size_t m_maxChunks;
};

// NUL-terminated copies of names; a name and its terminator must fit in one
// chunk's allocation room.
class StringPool {
public:
    explicit StringPool(std::size_t maxChunks) : m_pool(maxChunks) {}

    // The stored copy, or nullptr when it does not fit or no memory is left.
    const char* store(std::string_view text) noexcept {
        auto* p = static_cast<char*>(m_pool.allocate(text.size() + 1, 1));
        if (p == nullptr) {
            return nullptr;
        }
        copy(p, text.data(), text.size());
        p[text.size()] = '\0';
        return p;
    }

    const ChunkPool& chunks() const noexcept { return m_pool; }
    void clear() noexcept { m_pool.clear(); }

private:
    // Most names are short: two overlapping fixed-size moves instead of a
    // library call.
    static void copy(char* to, const char* from, std::size_t n) noexcept {
        if (n >= 8 && n <= 16) {
            std::memcpy(to, from, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4 && n < 8) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else if (n < 4) {
            for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
        } else {
            std::memcpy(to, from, n);
        }
    }

    ChunkPool m_pool;
};

// Table nodes. Only trivially destructible types: the chunks are freed without
// running destructors.
class NodePool {
public:
    explicit NodePool(std::size_t maxChunks) : m_pool(maxChunks) {}

    template <class T, class... Args>
    T* make(Args&&... args) noexcept {
        static_assert(std::is_trivially_destructible_v<T>);
        static_assert(sizeof(T) <= ChunkPool::kMaxAllocation);
        void* p = m_pool.allocate(sizeof(T), alignof(T));
        return p == nullptr ? nullptr : new (p) T{std::forward<Args>(args)...};
    }

    const ChunkPool& chunks() const noexcept { return m_pool; }
    void clear() noexcept { m_pool.clear(); }

private:
    ChunkPool m_pool;
};

}  // namespace korvo::symbols

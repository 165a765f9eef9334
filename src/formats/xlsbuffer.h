#pragma once
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <sys/mman.h>

// Under AddressSanitizer every buffer comes from malloc, so that a read past
// its end is caught (a private mapping has no guard around it).
#if defined(__SANITIZE_ADDRESS__)
#define XLSBUFFER_MALLOC_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XLSBUFFER_MALLOC_ONLY 1
#endif
#endif

// A fixed-capacity array of plain values for the workbook reader's bulk data
// (the file's bytes, the shared strings, a sheet's cells). Large ones get their
// own anonymous mapping, advised to use huge pages: a sheet of 65,536 rows would
// otherwise touch some ten thousand fresh 4 KB pages, and on a virtual machine
// each first touch costs microseconds. The .xls reader reserves the capacity up
// front from the size of the data it is filled from, so it never grows and never
// copies; the .xlsx and .csv readers, which learn the size as they read, grow it.
template <typename T>
class XlsBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "plain values only");

public:
    XlsBuffer() = default;
    explicit XlsBuffer(size_t capacity) : m_capacity(capacity)
    {
        if (capacity == 0)
            return;
        if (capacity > (size_t(1) << 40) / sizeof(T))
            throw std::bad_alloc();
        m_bytes = capacity * sizeof(T);
        if (m_bytes >= MapFrom) {
            void *p = mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
            madvise(p, m_bytes, MADV_HUGEPAGE);
#endif
            m_mapped = true;
            m_p = static_cast<T *>(p);
        } else {
            m_p = static_cast<T *>(std::malloc(m_bytes));
            if (!m_p)
                throw std::bad_alloc();
        }
    }
    XlsBuffer(XlsBuffer &&o) noexcept { swap(o); }
    XlsBuffer &operator=(XlsBuffer &&o) noexcept
    {
        XlsBuffer(std::move(o)).swap(*this);
        return *this;
    }
    XlsBuffer(const XlsBuffer &) = delete;
    XlsBuffer &operator=(const XlsBuffer &) = delete;
    ~XlsBuffer()
    {
        if (m_mapped)
            munmap(m_p, m_bytes);
        else
            std::free(m_p);
    }

    void push_back(const T &v)
    {
        if (m_size == m_capacity)
            throw std::length_error("XlsBuffer: capacity exceeded");
        m_p[m_size++] = v;
    }
    // Room for n more values, to be filled in place and then committed with grow().
    T *reserveTail(size_t n)
    {
        if (n > m_capacity - m_size)
            throw std::length_error("XlsBuffer: capacity exceeded");
        return m_p + m_size;
    }
    void grow(size_t n) { m_size += n; }
    // Makes room for n more values, moving them to a larger buffer when there is
    // none (for data whose size is not known before it is read).
    void ensureRoom(size_t n)
    {
        if (n <= m_capacity - m_size)
            return;
        size_t capacity = m_capacity < 1024 ? 1024 : m_capacity * 2;
        if (capacity - m_size < n)
            capacity = m_size + n;
        XlsBuffer larger(capacity);
        if (m_size > 0)
            std::memcpy(larger.m_p, m_p, m_size * sizeof(T));
        larger.m_size = m_size;
        swap(larger);
    }
    void push_grow(const T &v)
    {
        ensureRoom(1);
        m_p[m_size++] = v;
    }
    void shrink(size_t n) { m_size = n < m_size ? n : m_size; }

    T *data() { return m_p; }
    const T *data() const { return m_p; }
    size_t size() const { return m_size; }
    size_t room() const { return m_capacity - m_size; }
    bool empty() const { return m_size == 0; }
    T *begin() { return m_p; }
    T *end() { return m_p + m_size; }
    const T *begin() const { return m_p; }
    const T *end() const { return m_p + m_size; }
    T &operator[](size_t i) { return m_p[i]; }
    const T &operator[](size_t i) const { return m_p[i]; }
    T &back() { return m_p[m_size - 1]; }

private:
#ifdef XLSBUFFER_MALLOC_ONLY
    static constexpr size_t MapFrom = ~size_t(0);
#else
    static constexpr size_t MapFrom = size_t(1) << 20;
#endif
    void swap(XlsBuffer &o) noexcept
    {
        std::swap(m_p, o.m_p);
        std::swap(m_size, o.m_size);
        std::swap(m_capacity, o.m_capacity);
        std::swap(m_bytes, o.m_bytes);
        std::swap(m_mapped, o.m_mapped);
    }
    T *m_p = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    size_t m_bytes = 0;
    bool m_mapped = false;
};

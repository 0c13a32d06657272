#include "care/deflate_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace care {
namespace {

constexpr int kMaxCodeBits = 15;
constexpr int kLiteralLengthSymbols = 288;
constexpr int kDistanceSymbols = 32;
constexpr int kEndOfBlock = 256;

// Extra bits that follow each length symbol (257..285) and each distance symbol (0..29).
constexpr std::array<std::uint8_t, 29> kLengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> kDistanceExtraBits = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Order in which the lengths of the code-length code are stored in a dynamic block header.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// A decoding table entry: the number of bits to skip (code and extra bits, at most 15 + 13) in the
// low 5 bits, the kind of symbol above them and, for the code-length code, the symbol itself.
enum Kind : std::uint32_t { Invalid = 0, Literal = 1, Match = 2, End = 3, Long = 4 };
using Entry = std::uint32_t;
constexpr Entry entry(unsigned skip, Kind kind, unsigned symbol = 0) {
    return skip | (kind << 5) | (symbol << 8);
}
constexpr unsigned skipOf(Entry e) {
    return e & 31u;
}
constexpr Kind kindOf(Entry e) {
    return static_cast<Kind>((e >> 5) & 7u);
}
constexpr unsigned symbolOf(Entry e) {
    return e >> 8;
}

// Codes up to this length are looked up in one step; longer ones, rare by their nature, are decoded
// bit by bit. The table then stays small enough for the processor's first-level cache.
constexpr unsigned kTableBits = 11;

// A decoding table for one canonical code: indexed by the next `bits` input bits; entries of kind
// Long lead to the canonical decoding of a code longer than that.
struct DecodeTable {
    std::vector<Entry> entries;
    unsigned bits = 1;
    std::array<int, kMaxCodeBits + 1> perLength{};
    std::array<Entry, kLiteralLengthSymbols> byCodeOrder{};  // entries of all codes in canonical order
    std::uint64_t mask() const { return (std::uint64_t{1} << bits) - 1; }

    // The entry of the code that starts the given bits.
    Entry decode(std::uint64_t input) const {
        const Entry e = entries[input & mask()];
        return kindOf(e) == Long ? decodeLong(input) : e;
    }

    // Canonical decoding, one bit at a time: codes of each length are consecutive numbers that follow
    // those of the length before, shifted one bit left.
    Entry decodeLong(std::uint64_t input) const {
        int code = 0;
        int first = 0;
        int index = 0;
        for (int length = 1; length <= kMaxCodeBits; ++length) {
            code |= static_cast<int>(input & 1u);
            input >>= 1;
            const int count = perLength[static_cast<std::size_t>(length)];
            if (code - first < count) return byCodeOrder[static_cast<std::size_t>(index + code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return entry(0, Invalid);
    }
};

// Builds the table for `count` code lengths. `entryFor(symbol, codeLength)` gives each entry.
// Fails on an over-subscribed code; an incomplete code is accepted (deflate allows one with a single
// distance code), its unused entries stay invalid.
// Codes are placed shortest first: a code of length L fills every entry whose low L bits are its
// bit-reversed value, which is one entry of the table at size 2^L and then its doubling copies.
template <typename EntryFor>
bool buildTable(const std::uint8_t* lengths, int count, EntryFor entryFor, DecodeTable& table) {
    auto& perLength = table.perLength;
    perLength.fill(0);
    for (int symbol = 0; symbol < count; ++symbol) ++perLength[lengths[symbol]];
    perLength[0] = 0;
    int longest = 0;
    int left = 1;
    for (int length = 1; length <= kMaxCodeBits; ++length) {
        left = (left << 1) - perLength[static_cast<std::size_t>(length)];
        if (left < 0) return false;
        if (perLength[static_cast<std::size_t>(length)] != 0) longest = length;
    }

    // Every symbol's entry in canonical order: by code length, then by symbol.
    std::array<int, kMaxCodeBits + 2> nextOfLength{};
    for (int length = 1; length <= kMaxCodeBits; ++length) {
        nextOfLength[static_cast<std::size_t>(length) + 1] =
            nextOfLength[static_cast<std::size_t>(length)] + perLength[static_cast<std::size_t>(length)];
    }
    for (int symbol = 0; symbol < count; ++symbol) {
        const unsigned length = lengths[symbol];
        if (length == 0) continue;
        table.byCodeOrder[static_cast<std::size_t>(nextOfLength[length]++)] = entryFor(symbol, length);
    }

    table.bits = std::clamp(static_cast<unsigned>(longest), 1u, kTableBits);
    table.entries.resize(std::size_t{1} << table.bits);
    Entry* entries = table.entries.data();
    entries[0] = entries[1] = entry(0, Invalid);

    std::size_t size = 2;  // the table at size 2^length while codes of that length are placed
    unsigned code = 0;     // next canonical code, most significant bit first
    std::size_t index = 0;
    for (unsigned length = 1; length <= table.bits; ++length) {
        if (length > 1) {
            std::memcpy(entries + size, entries, size * sizeof *entries);
            size *= 2;
            code <<= 1;
        }
        for (int i = 0; i < perLength[length]; ++i, ++code) {
            unsigned reversed = 0;
            for (unsigned bit = 0; bit < length; ++bit)
                reversed |= ((code >> bit) & 1u) << (length - 1 - bit);
            entries[reversed] = table.byCodeOrder[index++];
        }
    }
    if (static_cast<unsigned>(longest) > table.bits) {
        for (std::size_t i = 0; i < size; ++i) {
            if (kindOf(entries[i]) == Invalid) entries[i] = entry(0, Long);
        }
    }
    return true;
}

Entry literalLengthEntry(int symbol, unsigned length) {
    if (symbol < kEndOfBlock) return entry(length, Literal);
    if (symbol == kEndOfBlock) return entry(length, End);
    const int lengthSymbol = symbol - kEndOfBlock - 1;
    if (lengthSymbol >= static_cast<int>(kLengthExtraBits.size())) return entry(0, Invalid);
    return entry(length + kLengthExtraBits[static_cast<std::size_t>(lengthSymbol)], Match);
}

Entry distanceEntry(int symbol, unsigned length) {
    if (symbol >= static_cast<int>(kDistanceExtraBits.size())) return entry(0, Invalid);
    return entry(length + kDistanceExtraBits[static_cast<std::size_t>(symbol)], Literal);
}

Entry codeLengthEntry(int symbol, unsigned length) {
    return entry(length, Literal, static_cast<unsigned>(symbol));
}

// Reads bits least significant first, keeping up to 63 of them in a register. Past the end of the
// data it sees zero bits; callers compare the position with the end to tell a stream that runs past
// its data.
class BitReader {
  public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Makes sure at least 56 bits are at hand.
    void refill() {
        if (next_ + 8 <= size_) {
            std::uint64_t word = 0;
            std::memcpy(&word, data_ + next_, sizeof word);
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            bits_ |= word << available_;
            next_ += (63 - available_) >> 3;
            available_ |= 56;
            return;
        }
        while (available_ <= 56) {
            const std::uint64_t byte = next_ < size_ ? data_[next_] : 0;
            bits_ |= byte << available_;
            ++next_;
            available_ += 8;
        }
    }
    std::uint64_t bits() const { return bits_; }
    void consume(unsigned count) {
        bits_ >>= count;
        available_ -= count;
    }
    unsigned take(unsigned count) {
        if (available_ < count) refill();
        const auto value = static_cast<unsigned>(bits_ & ((std::uint64_t{1} << count) - 1));
        consume(count);
        return value;
    }
    std::uint64_t position() const { return std::uint64_t{next_} * 8 - available_; }
    void alignToByte() { consume(available_ & 7u); }
    // Skips whole bytes; the position must be on a byte boundary.
    void skipBytes(std::size_t count) {
        const std::size_t held = available_ / 8;
        if (count <= held) {
            consume(static_cast<unsigned>(count * 8));
            return;
        }
        bits_ = 0;
        available_ = 0;
        next_ += count - held;
    }
    bool pastEnd() const { return position() > std::uint64_t{size_} * 8; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;  // next byte to load; beyond size_ when zero bits were fed in after the data
    std::uint64_t bits_ = 0;
    unsigned available_ = 0;
};

const DecodeTable& fixedLiteralLengthTable() {
    static const DecodeTable table = [] {
        std::array<std::uint8_t, kLiteralLengthSymbols> lengths{};
        for (int s = 0; s < kLiteralLengthSymbols; ++s)
            lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        DecodeTable t;
        buildTable(lengths.data(), kLiteralLengthSymbols, literalLengthEntry, t);
        return t;
    }();
    return table;
}

const DecodeTable& fixedDistanceTable() {
    static const DecodeTable table = [] {
        std::array<std::uint8_t, kDistanceSymbols> lengths{};
        lengths.fill(5);
        DecodeTable t;
        buildTable(lengths.data(), kDistanceSymbols, distanceEntry, t);
        return t;
    }();
    return table;
}

// Reads the code definitions at the start of a dynamic block.
bool readDynamicTables(BitReader& in, DecodeTable& literals, DecodeTable& distances) {
    const int literalCount = static_cast<int>(in.take(5)) + 257;
    const int distanceCount = static_cast<int>(in.take(5)) + 1;
    const int codeLengthCount = static_cast<int>(in.take(4)) + 4;
    if (literalCount > 286 || distanceCount > 30) return false;

    std::array<std::uint8_t, 19> codeLengthLengths{};
    for (int i = 0; i < codeLengthCount; ++i) {
        codeLengthLengths[kCodeLengthOrder[static_cast<std::size_t>(i)]] =
            static_cast<std::uint8_t>(in.take(3));
    }
    DecodeTable codeLengths;
    if (!buildTable(codeLengthLengths.data(), 19, codeLengthEntry, codeLengths)) return false;

    std::array<std::uint8_t, 286 + 30> lengths{};
    const int total = literalCount + distanceCount;
    int i = 0;
    while (i < total) {
        in.refill();
        const Entry e = codeLengths.decode(in.bits());
        if (kindOf(e) == Invalid || in.pastEnd()) return false;
        in.consume(skipOf(e));
        const unsigned symbol = symbolOf(e);
        if (symbol < 16) {
            lengths[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t value = 0;
        int repeat = 0;
        if (symbol == 16) {
            if (i == 0) return false;
            value = lengths[static_cast<std::size_t>(i - 1)];
            repeat = 3 + static_cast<int>(in.take(2));
        } else if (symbol == 17) {
            repeat = 3 + static_cast<int>(in.take(3));
        } else {
            repeat = 11 + static_cast<int>(in.take(7));
        }
        if (i + repeat > total) return false;
        while (repeat-- > 0) lengths[static_cast<std::size_t>(i++)] = value;
    }
    if (lengths[kEndOfBlock] == 0) return false;
    return buildTable(lengths.data(), literalCount, literalLengthEntry, literals) &&
           buildTable(lengths.data() + literalCount, distanceCount, distanceEntry, distances);
}

// Skips the symbols of a Huffman-coded block up to and including its end-of-block code.
// After a refill at least 56 bits are at hand: enough for three literals (3 x 15 bits) or for one
// length with its distance (15 + 5 + 15 + 13 bits).
bool skipHuffmanData(BitReader& reader, const DecodeTable& literals, const DecodeTable& distances) {
    // Local copies, so that the reader's state and the tables stay in registers.
    BitReader in = reader;
    const Entry* const literalEntries = literals.entries.data();
    const Entry* const distanceEntries = distances.entries.data();
    const std::uint64_t literalMask = literals.mask();
    const std::uint64_t distanceMask = distances.mask();
    const auto literal = [&](std::uint64_t bits) {
        const Entry e = literalEntries[bits & literalMask];
        return kindOf(e) == Long ? literals.decodeLong(bits) : e;
    };
    bool ok = false;
    for (;;) {
        in.refill();
        if (in.pastEnd()) break;
        Entry e = literal(in.bits());
        if (kindOf(e) == Literal) {
            in.consume(skipOf(e));
            e = literal(in.bits());
            if (kindOf(e) != Literal) continue;
            in.consume(skipOf(e));
            e = literal(in.bits());
            if (kindOf(e) != Literal) continue;
            in.consume(skipOf(e));
            continue;
        }
        if (kindOf(e) == Match) {
            in.consume(skipOf(e));
            Entry d = distanceEntries[in.bits() & distanceMask];
            if (kindOf(d) == Long) d = distances.decodeLong(in.bits());
            if (kindOf(d) == Invalid) break;
            in.consume(skipOf(d));
            continue;
        }
        if (kindOf(e) == End) {
            in.consume(skipOf(e));
            ok = !in.pastEnd();
        }
        break;
    }
    reader = in;
    return ok;
}

bool skipStoredData(BitReader& in) {
    in.alignToByte();
    const unsigned length = in.take(16);
    const unsigned complement = in.take(16);
    if (in.pastEnd() || (length ^ 0xFFFFu) != complement) return false;
    in.skipBytes(length);
    return !in.pastEnd();
}

}  // namespace

DeflateBlocks scanDeflateBlocks(const std::uint8_t* data, std::size_t size) {
    DeflateBlocks result;
    BitReader in(data, size);
    DecodeTable literals;
    DecodeTable distances;
    for (;;) {
        const std::uint64_t header = in.position();
        const bool final = in.take(1) != 0;
        const unsigned type = in.take(2);
        if (in.pastEnd()) return result;
        bool ok = false;
        switch (type) {
            case 0:
                ok = skipStoredData(in);
                break;
            case 1:
                ok = skipHuffmanData(in, fixedLiteralLengthTable(), fixedDistanceTable());
                break;
            case 2:
                ok = readDynamicTables(in, literals, distances) && skipHuffmanData(in, literals, distances);
                break;
            default:
                return result;
        }
        if (!ok) return result;
        ++result.blockCount;
        if (final) {
            result.valid = true;
            result.finalHeaderBit = header;
            result.endBit = in.position();
            return result;
        }
    }
}

}  // namespace care

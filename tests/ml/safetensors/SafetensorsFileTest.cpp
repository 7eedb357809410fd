/*
 * Builds safetensors files byte by byte and checks what SafetensorsFile::open makes of them. A
 * file is an eight-byte header length, a JSON header and the tensor data; lengthPrefix() supplies
 * the first, and the fixture writes the joined bytes to a temporary folder and hands back the
 * path. One test reads tensors back from a sound file, the other runs a table of damaged ones and
 * looks for a piece of the expected error text. The offsets in the headers count from the start of
 * the data, not of the file.
 */
#include "ml/safetensors/SafetensorsFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Writes the length lowest byte first, whatever the byte order of the machine: 1000 is 0x3e8 and
// becomes e8 03 followed by six zeros.
QByteArray lengthPrefix(std::uint64_t length) {
    QByteArray bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = char(length >> (8 * i) & 0xff);
    return bytes;
}

// A header of `count` empty tensors.
QByteArray manyEntries(int count) {
    // The names are the numbers from 0 up, so none repeats and only their count can be at fault.
    // The entries take no data, as each spans [0, 0].
    QByteArray header = "{";
    for (int i = 0; i < count; ++i)
        header += (i ? ",\"" : "\"") + QByteArray::number(i) +
                  R"(": {"dtype": "U8", "shape": [0], "data_offsets": [0, 0]})";
    return header + "}";
}

// Gives each test a folder of its own, removed with the fixture, and writes files into it under
// numbered names. GoogleTest makes a new fixture for each test, so the count starts again at 0.
class SafetensorsFileTest : public ::testing::Test {
protected:
    std::string write(const QByteArray& bytes) {
        const QString path = m_folder.filePath(QStringLiteral("model%1.safetensors").arg(m_count++));
        QFile file(path);
        // ASSERT_TRUE would not compile here, since it returns without a value and this method
        // returns a string.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path.toStdString();
    }
    // Takes the header as it stands, without padding; the length covers the header alone, not the
    // data.
    std::string withHeader(const QByteArray& header, const QByteArray& data) {
        return write(lengthPrefix(std::uint64_t(header.size())) + header + data);
    }

    QTemporaryDir m_folder;
    int m_count = 0;
};

TEST_F(SafetensorsFileTest, MapsEachTensorOfASoundFile) {
    // Six floats fill bytes 0 to 24 of the data and the two bf16 values bytes 24 to 28, which the
    // offsets in the header below must match.
    const float values[6] = {1.5f, -2.0f, 3.25f, 0.0f, 7.0f, -0.5f};
    QByteArray data(reinterpret_cast<const char*>(values), sizeof values);
    data += QByteArray("\x80\x3f\x00\x40", 4); // bf16 1.0, 2.0
    const QByteArray header = R"({"__metadata__": {"format": "mlx"},
        "a.weight": {"dtype": "F32", "shape": [2, 3], "data_offsets": [0, 24]},
        "b.scales": {"dtype": "BF16", "shape": [2], "data_offsets": [24, 28]},
        "empty": {"dtype": "U32", "shape": [0, 5], "data_offsets": [28, 28]}})";
    std::string error;
    const auto file = SafetensorsFile::open(withHeader(header, data), &error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->tensors().size(), 3u) << "the metadata is no tensor";
    const SafeTensor* a = file->find("a.weight");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->dtype, SafeDtype::F32);
    EXPECT_EQ(a->shape, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(a->elements(), 6);
    // Copying the bytes out reads the floats without relying on the alignment of the mapped data.
    float read[6];
    std::memcpy(read, a->data, sizeof read);
    EXPECT_EQ(read[2], 3.25f);
    EXPECT_EQ(read[5], -0.5f);
    const SafeTensor* b = file->find("b.scales");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->dtype, SafeDtype::BF16);
    // The last of the four bytes is the high byte of 2.0, which is 0x4000 in bf16 and stored low
    // byte first.
    EXPECT_EQ(std::to_integer<int>(b->data[3]), 0x40);
    // A dimension of 0 leaves no elements, and offsets [28, 28] at the very end of the data are
    // still accepted.
    EXPECT_EQ(file->find("empty")->bytes, 0u);
    EXPECT_EQ(file->find("missing"), nullptr);
}

TEST_F(SafetensorsFileTest, RefusesUnsoundHeaders) {
    // The 64 bytes set the bound for the offset cases: an end of 65 is one past the data.
    const QByteArray data(64, '\x01');
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* error;
    };
    // The data starts at a multiple of 8, as writers pad the header.
    auto file = [&data](QByteArray header) {
        // A header of 13 bytes gets 3 spaces; the outer remainder keeps one of 16 from getting 8
        // more. JSON allows the trailing spaces, and the length prefix counts them.
        header += QByteArray((8 - header.size() % 8) % 8, ' ');
        return lengthPrefix(std::uint64_t(header.size())) + header + data;
    };
    auto tensor = [&file](const QByteArray& entry) { return file(R"({"t": )" + entry + "}"); };
    // Each entry breaks one rule, with numbers close to the limit where there is one.
    // 4611686018427387904 is 2^62, so times 8 it no longer fits 64 bits. Three F32 values need 12
    // bytes, not the 8 between the offsets. Bytes 2 to 6 of b run into bytes 0 to 4 of a, yet 2 is
    // a proper start for U16, so alignment is not what fails. Forty brackets inside two objects
    // nest 42 deep.
    const Case cases[] = {
        {"shorter than the length", "abc", "not a safetensors file"},
        {"header over 100 MB", lengthPrefix(100000001) + "{}", "larger than 100 MB"},
        {"header past the end", lengthPrefix(1000) + "{}", "past the end"},
        {"length near 2^64", lengthPrefix(~std::uint64_t(0)) + "{}", "larger than 100 MB"},
        {"not JSON", file("{nope"), "not a JSON object"},
        {"not an object", file("[1, 2]"), "not a JSON object"},
        {"entry not an object", tensor("5"), "not an object"},
        {"unknown dtype", tensor(R"({"dtype": "F8_E4M3", "shape": [1], "data_offsets": [0, 1]})"),
         "unknown dtype"},
        {"no offsets", tensor(R"({"dtype": "F32", "shape": [1]})"), "lacks"},
        {"negative dimension", tensor(R"({"dtype": "U8", "shape": [-1], "data_offsets": [0, 0]})"),
         "negative"},
        {"fractional dimension", tensor(R"({"dtype": "U8", "shape": [1.5], "data_offsets": [0, 1]})"),
         "non-integer"},
        {"shape overflows",
         tensor(R"({"dtype": "F32", "shape": [4611686018427387904, 8], "data_offsets": [0, 0]})"),
         "overflows"},
        {"dimension past int64",
         tensor(R"({"dtype": "U8", "shape": [18446744073709551615], "data_offsets": [0, 0]})"), "overflows"},
        {"too many dimensions",
         tensor(R"({"dtype": "U8", "shape": [1,1,1,1,1,1,1,1,1], "data_offsets": [0, 1]})"), "too many"},
        {"end past the data", tensor(R"({"dtype": "U8", "shape": [65], "data_offsets": [0, 65]})"),
         "outside"},
        {"begin after end", tensor(R"({"dtype": "U8", "shape": [0], "data_offsets": [9, 8]})"), "outside"},
        {"negative offset", tensor(R"({"dtype": "U8", "shape": [1], "data_offsets": [-1, 0]})"), "offset"},
        {"offset near 2^64",
         tensor(R"({"dtype": "U8", "shape": [2], "data_offsets": [18446744073709551615, 1]})"), "outside"},
        {"bytes differ from shape", tensor(R"({"dtype": "F32", "shape": [3], "data_offsets": [0, 8]})"),
         "8 bytes where its shape needs 12"},
        {"floats off their alignment", tensor(R"({"dtype": "F32", "shape": [2], "data_offsets": [2, 10]})"),
         "does not start at a multiple of its 4-byte elements"},
        {"overlapping tensors", file(R"({"a": {"dtype": "U8", "shape": [4], "data_offsets": [0, 4]},
                  "b": {"dtype": "U16", "shape": [2], "data_offsets": [2, 6]}})"),
         "tensors a and b overlap"},
        {"a name twice", file(R"({"a": {"dtype": "U8", "shape": [1], "data_offsets": [0, 1]},
                  "a": {"dtype": "U8", "shape": [1], "data_offsets": [1, 2]}})"),
         "the tensor a twice"},
        {"more entries than a header may list", file(manyEntries(65537)), "more than 65536 entries"},
        {"metadata nested deep",
         file(R"({"__metadata__": {"x": )" + QByteArray(40, '[') + QByteArray(40, ']') + "}}"),
         "nests deeper than 32 levels"},
    };
    // The oversized lengths stand before only two bytes of header, yet the size limit must be the
    // error reported, not the end of the file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(SafetensorsFile::open(write(c.bytes), &error), nullptr);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    std::string error;
    // Files from write() are named model0, model1 and so on, so this name does not exist in the
    // folder.
    EXPECT_EQ(SafetensorsFile::open(m_folder.filePath(QStringLiteral("absent")).toStdString(), &error),
              nullptr);
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

} // namespace

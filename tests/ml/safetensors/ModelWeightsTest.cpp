/*
 * Opens folders of weights through ModelWeights::open, once with a single file and once with
 * shards joined by an index, then checks that broken indexes are refused with a fitting error.
 * Each test builds temporary folders: shard() makes the bytes of a small weights file, write()
 * puts them on disk, and open() then gets the folder's path, so the files must be in place before
 * that call. Tensor bytes count up from 1 within a shard, so a value read back shows the tensor's
 * place there.
 */
#include "ml/safetensors/ModelWeights.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A shard holding U8 tensors of one byte each, named as given.
QByteArray shard(const QStringList& names) {
    QByteArray header = "{";
    QByteArray data;
    for (const QString& name : names) {
        // Only the opening brace is there before the first entry, so a longer header means a comma
        // is due.
        if (header.size() > 1)
            header += ",";
        // The offsets come from the data before this tensor's byte is added: the first name gets
        // [0, 1], the second [1, 2].
        header += "\"" + name.toUtf8() + R"(": {"dtype": "U8", "shape": [1], "data_offsets": [)" +
                  QByteArray::number(data.size()) + ", " + QByteArray::number(data.size() + 1) + "]}";
        data += char(data.size() + 1);
    }
    header += "}";
    // The header's length goes in front as eight bytes, lowest first: 300 becomes 2c 01 and six
    // zeros.
    QByteArray length(8, '\0');
    for (int i = 0; i < 8; ++i)
        length[i] = char(quint64(header.size()) >> (8 * i) & 0xff);
    return length + header + data;
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST(ModelWeights, OpensOneFileOrTheShardsOfTheIndex) {
    QTemporaryDir single;
    write(single.filePath(QStringLiteral("model.safetensors")), shard({"a", "b"}));
    std::string error;
    auto weights = ModelWeights::open(single.path().toStdString(), &error);
    ASSERT_TRUE(weights) << error;
    EXPECT_EQ(weights->names(), (std::vector<std::string>{"a", "b"}));

    QTemporaryDir sharded;
    write(sharded.filePath(QStringLiteral("model-00001-of-00002.safetensors")), shard({"a", "b"}));
    write(sharded.filePath(QStringLiteral("model-00002-of-00002.safetensors")), shard({"c"}));
    write(sharded.filePath(QStringLiteral("model.safetensors.index.json")),
          R"({"metadata": {}, "weight_map": {"a": "model-00001-of-00002.safetensors",
              "b": "model-00001-of-00002.safetensors", "c": "model-00002-of-00002.safetensors"}})");
    weights = ModelWeights::open(sharded.path().toStdString(), &error);
    ASSERT_TRUE(weights) << error;
    ASSERT_TRUE(weights->find("c"));
    // c is first in its own shard and so holds 1, though the index lists it third.
    EXPECT_EQ(std::to_integer<int>(weights->find("c")->data[0]), 1);
    EXPECT_EQ(std::to_integer<int>(weights->find("b")->data[0]), 2);
    EXPECT_EQ(weights->find("d"), nullptr);
}

TEST(ModelWeights, RefusesUnsoundIndexes) {
    struct Case {
        const char* name;
        QByteArray index;
        const char* error;
    };
    const Case cases[] = {
        {"shard outside the folder", R"({"weight_map": {"a": "../one.safetensors"}})", "unsafe shard"},
        {"absolute shard", R"({"weight_map": {"a": "/tmp/one.safetensors"}})", "unsafe shard"},
        {"shard not a text", R"({"weight_map": {"a": 5}})", "unsafe shard"},
        {"no weight map", R"({"metadata": {}})", "no weight_map"},
        {"missing shard", R"({"weight_map": {"a": "two.safetensors"}})", "cannot open"},
        {"tensor not in its shard", R"({"weight_map": {"zz": "one.safetensors"}})", "lacks the tensor zz"},
        {"same tensor in two shards", R"({"weight_map": {"a": "one.safetensors", "x": "same.safetensors"}})",
         "two shards hold the tensor a"},
        {"not JSON", "{", "not valid JSON"},
    };
    // Both shards are sound in every case, so only the index can cause the refusal. In the
    // duplicate case it sends a to one.safetensors, while same.safetensors, needed for x, holds an
    // a too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        write(folder.filePath(QStringLiteral("one.safetensors")), shard({"a"}));
        write(folder.filePath(QStringLiteral("same.safetensors")), shard({"a", "x"}));
        write(folder.filePath(QStringLiteral("model.safetensors.index.json")), c.index);
        std::string error;
        EXPECT_FALSE(ModelWeights::open(folder.path().toStdString(), &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    QTemporaryDir empty;
    std::string error;
    EXPECT_FALSE(ModelWeights::open(empty.path().toStdString(), &error));
    EXPECT_NE(error.find("model.safetensors"), std::string::npos) << error;
}

} // namespace

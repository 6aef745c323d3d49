// The raw client program `quillon files --attach` is compared with in attach-vs-raw.sh: it
// writes FILE into DataPacket.BinaryDocData of a new row through the client library, in the
// same 32 KB segments the files command writes, and commits; no rights, no digest, no layer.
//
//   raw_blob_write DATABASE FILE
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "platform/core/Variant.h"
#include "platform/sql/BlobStream.h"
#include "platform/sql/FbClient.h"

namespace {

//! The file as the blob's source, read a segment at a time.
class TFileSource : public TInterfacedObject, public virtual IBlobSource {
 public:
  explicit TFileSource(const std::string& path) : in_(path, std::ios::binary) {
    if (!in_) throw std::runtime_error("файл не прочитан: " + path);
  }
  size_t Read(char* buffer, size_t size) override {
    in_.read(buffer, static_cast<std::streamsize>(size));
    return static_cast<size_t>(in_.gcount());
  }

 private:
  std::ifstream in_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: raw_blob_write DATABASE FILE\n");
    return 2;
  }
  try {
    TFbAttachment db = TFbAttachment::Attach(argv[1]);
    TFbTransaction transaction = db.StartTransaction();
    TFbStatement insert = db.Prepare(
        transaction,
        "insert into DataPacket (ID, Name, BinaryDocData) values (gen_id(G_Shared, 1), 'raw', ?)");
    insert.Bind(transaction,
                {Variant(Ref<IInterface>(Ref<IBlobSource>(MakeRef<TFileSource>(argv[2]))))});
    insert.Execute(transaction);
    transaction.Commit();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "raw_blob_write: %s\n", e.what());
    return 1;
  }
}

/*
 * Serves base64 coding to scripts: root member 1 hands out an encoder, and later calls arrive with
 * that encoder as their target under type id 1110. Dispatch goes by type id and number, so the
 * numbers declared must match the cases of the call switch. Streams are wrapped in an adapter that
 * turns failed result codes into exceptions before the base64 routines see them. Strings pass
 * through Windows-1251 on both ways.
 */
#include "com-face/EncodingImpl.h"

#include "platform/core/Text.h"

using namespace Uscriptlibrary;

namespace {

enum : uint16_t { tEncoder = 1110 };

// The cast makes a negative code print as its unsigned form: -2147467259 gives 0x80004005. The ten
// characters and the terminator fit in 16.
std::string Code(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

}  // namespace

// ---- The stream adapter
// --------------------------------------------------------------------------

void TExternStream::SetSize(int64_t size) {
  Ucomerr::OleCheck(stream_->SetSize(static_cast<uint64_t>(size)));
}

int32_t TExternStream::Read(void* buffer, int32_t count) {
  uint32_t read = 0;
  const HRESULT hr = stream_->Read(buffer, static_cast<uint32_t>(count), &read);
  // Only a failed code raises. A short count, zero included, goes back to the caller.
  if (Failed(hr))
    throw EBaseException("TExternStream", "Не удалось прочитать поток (код " + Code(hr) + ")",
                         "Read");
  return static_cast<int32_t>(read);
}

int32_t TExternStream::Write(const void* buffer, int32_t count) {
  uint32_t written = 0;
  const HRESULT hr = stream_->Write(buffer, static_cast<uint32_t>(count), &written);
  // Stricter than Read: a short write raises even under a success code, for example 3 bytes
  // written of 10.
  if (Failed(hr) || written != static_cast<uint32_t>(count))
    throw EBaseException("TExternStream",
                         "Не удалось записать в поток (код " + Code(hr) + ", записано " +
                             std::to_string(written) + " из " + std::to_string(count) + ")",
                         "Write");
  return static_cast<int32_t>(written);
}

int64_t TExternStream::Seek(int64_t offset, int origin) {
  uint64_t position = 0;
  Ucomerr::OleCheck(stream_->Seek(offset, origin, &position));
  return static_cast<int64_t>(position);
}

// ---- The encoder
// ----------------------------------------------------------------------------------

void TEncodingHelper::EncodeStream(const Ref<IStream>& source, const Ref<IStream>& target) {
  TExternStream in(source), out(target);
  Ubase64::EncodeStream(in, out);
}

void TEncodingHelper::DecodeStream(const Ref<IStream>& source, const Ref<IStream>& target) {
  TExternStream in(source), out(target);
  Ubase64::DecodeStream(in, out);
}

std::string TEncodingHelper::EncodeString(const std::string& text) {
  // Converting first decides the result: "Ж" is the single byte C6 and gives "xg==", while its
  // UTF-8 bytes would give "0JY=".
  return Ubase64::Encode(Text::Utf8ToCp1251(text));
}

std::string TEncodingHelper::DecodeString(const std::string& text) {
  return Text::Cp1251ToUtf8(Ubase64::Decode(text));
}

// ---- The library
// ----------------------------------------------------------------------------------

void TEncodingImpl::DoDeclareTypes(IABLTypeBuilder& b) {
  Type(b, "", 0);
  Method(b, "Кодировщик", 1, tEncoder, {});
  Type(b, "Кодировщик", tEncoder);
  Method(b, "КодироватьПоток", 1, 0, {{"Источник", kObj4}, {"Приемник", kObj4}});
  Method(b, "ДекодироватьПоток", 2, 0, {{"Источник", kObj4}, {"Приемник", kObj4}});
  Method(b, "КодироватьСтроку", 3, kStr, {{"Источник", kStr}});
  Method(b, "ДекодироватьСтроку", 4, kStr, {{"Источник", kStr}});
}

TInterfaceQuery TEncodingImpl::TypeInterface(uint16_t typeId) {
  return typeId == tEncoder ? TInterfaceQuery::Of<IEncodingHelper>() : TInterfaceQuery{};
}

bool TEncodingImpl::DoCallMember(IABLCallContext& c, int32_t number, uint16_t typeId, uint16_t) {
  if (typeId == 0) {
    if (number != 1) return false;
    SetObject(c, Ref<IInterface>(static_cast<IEncodingHelper*>(MakeRef<TEncodingHelper>().get())));
    return true;
  }
  if (typeId != tEncoder) return false;
  // The target is checked before the number, so a wrong target raises even for an unknown number.
  Ref<IEncodingHelper> encoder = Target<IEncodingHelper>(c);
  switch (number) {
    case 1:
      // Both arguments are cast before the call starts, so a bad one raises with nothing encoded.
      encoder->EncodeStream(ArgAs<IStream>(c, 0), ArgAs<IStream>(c, 1));
      return true;
    case 2:
      encoder->DecodeStream(ArgAs<IStream>(c, 0), ArgAs<IStream>(c, 1));
      return true;
    case 3:
      c.SetResultString(encoder->EncodeString(c.GetArgString(0)));
      return true;
    case 4:
      c.SetResultString(encoder->DecodeString(c.GetArgString(0)));
      return true;
    default:
      return false;
  }
}

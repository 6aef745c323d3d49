// Memory streams (reads at the end, seeks with 64-bit offsets, writes beyond the end, a shared
// buffer) and event sinks advised to connection points.
#include <gtest/gtest.h>

#include "platform/com/ConnectionPoints.h"
#include "platform/com/Stream.h"

namespace {

TEST(MemoryStreamTest, ReadWriteSeekAndResize) {
  auto stream = MakeRef<TMemoryStream>(std::string("абв"));  // 6 bytes
  char buffer[16] = {};
  uint32_t n = 0;
  // The position runs 0, 4, 6: the first read takes 4 of the 6 bytes, the second gets the last 2,
  // the third gets none. Both of the last two answer S_FALSE, so only `n` tells a partial read
  // from the end.
  EXPECT_EQ(stream->Read(buffer, 4, &n), Ucomerr::S_OK);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(stream->Read(buffer, 4, &n), Ucomerr::S_FALSE) << "fewer bytes at the end";
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(stream->Read(buffer, 4, &n), Ucomerr::S_FALSE);
  EXPECT_EQ(n, 0u);
  uint64_t position = 0;
  struct Seek {
    int64_t offset;
    int origin;
    HRESULT hr;
    uint64_t position;
  };
  // The cases run on one stream and each starts where the previous one left off, so their order
  // matters. From 5, a step of -6 would land before the start and a step of INT64_MAX would
  // overflow; both are refused and the position stays 5. A position past the end, here beyond 32
  // bits, is accepted.
  for (const Seek& s :
       {Seek{0, STREAM_SEEK_SET, Ucomerr::S_OK, 0}, Seek{-2, STREAM_SEEK_END, Ucomerr::S_OK, 4},
        Seek{1, STREAM_SEEK_CUR, Ucomerr::S_OK, 5},
        Seek{-6, STREAM_SEEK_CUR, Ucomerr::E_INVALIDARG, 5},
        Seek{INT64_MAX, STREAM_SEEK_CUR, Ucomerr::E_INVALIDARG, 5},
        Seek{(int64_t{1} << 33), STREAM_SEEK_SET, Ucomerr::S_OK, uint64_t{1} << 33},
        Seek{0, 7, Ucomerr::E_INVALIDARG, uint64_t{1} << 33}}) {
    SCOPED_TRACE(s.offset);
    EXPECT_EQ(stream->Seek(s.offset, s.origin, &position), s.hr);
    EXPECT_EQ(stream->Position(), s.position);
  }
  // A write beyond the end fills the gap with zeros.
  stream->Seek(8, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(stream->Write("xy", 2, &n), Ucomerr::S_OK);
  // The length is given because the literal holds zero bytes, at which a plain conversion to
  // std::string would stop: 6 bytes of text, 2 of gap and 2 written make 10.
  EXPECT_EQ(stream->Bytes(), std::string("абв\0\0xy", 10));
  EXPECT_EQ(stream->SetSize(3), Ucomerr::S_OK);
  EXPECT_EQ(stream->Bytes().size(), 3u);
  EXPECT_EQ(stream->Read(nullptr, 1, &n), Ucomerr::E_POINTER);
}

TEST(MemoryStreamTest, ASharedBufferOutlivesTheStreamAndSeesItsWrites) {
  auto buffer = std::make_shared<std::string>("данные");
  {
    auto stream = MakeRef<TMemoryStream>(buffer);
    // Seeking to the end makes the write append. The inner scope then drops the stream, so the
    // check reads the string through the test's own pointer.
    stream->Seek(0, STREAM_SEEK_END, nullptr);
    stream->Write("!", 1, nullptr);
  }
  EXPECT_EQ(*buffer, "данные!");
}

const TGUID kEvents = TGUID::Parse("{F07D59D1-B21C-11D4-9543-008048C7055B}");

//! A source of events with one connection point.
class TSource : public TInterfacedObject, public virtual IConnectionPointContainer {
 public:
  Ref<TConnectionPoint> Point = MakeRef<TConnectionPoint>(kEvents);
  HRESULT FindConnectionPoint(const TGUID& iid, Ref<IConnectionPoint>& point) override {
    // An unknown id also clears `point`, so the caller is not left with an earlier reference.
    point = iid == kEvents ? Ref<IConnectionPoint>(Point) : nullptr;
    return point ? Ucomerr::S_OK : Ucomerr::E_NOINTERFACE;
  }
};

TEST(EventSinkTest, AdvisedSinksReceiveEventsUntilUnadvised) {
  auto source = MakeRef<TSource>();
  auto sink = MakeRef<TDispatchSink>(kEvents);
  std::vector<std::string> seen;
  // Argument 0 comes by value and argument 1 by reference: WriteBack puts 42 into the `out`
  // variable of the code that fires the event.
  sink->On(3, [&](TDispParams& p, Variant*) {
    seen.push_back(p.Args.at(0).Value.AsString());
    Ucomobj::WriteBack(p.Args.at(1), Variant(42));
  });
  uint32_t cookie = 0;
  ASSERT_EQ(
      Ucomobj::InterfaceConnect(Ref<IInterface>(source), kEvents, Ref<IInterface>(sink), cookie),
      Ucomerr::S_OK);
  EXPECT_NE(cookie, 0u);
  Variant out;
  EXPECT_EQ(
      source->Point->Fire(3, {TDispArg(Variant("значение")), TDispArg::ByRef(out, varInteger)}),
      Ucomerr::S_OK);
  EXPECT_EQ(seen, std::vector<std::string>{"значение"});
  EXPECT_EQ(out, Variant(42));
  EXPECT_EQ(source->Point->Fire(99, {}), Ucomerr::S_OK) << "an event without a handler";
  // A sink refuses named arguments and gives no type information.
  TDispParams named{{TDispArg(Variant(1))}, {0}};
  EXPECT_EQ(sink->Invoke(3, DISPATCH_METHOD, named, nullptr), Ucomerr::DISP_E_NONAMEDARGS);
  // Starting from 1 shows that the call itself wrote the 0.
  int count = 1;
  EXPECT_EQ(sink->GetTypeInfoCount(count), Ucomerr::S_OK);
  EXPECT_EQ(count, 0);
  TDispID id = 0;
  EXPECT_EQ(sink->GetIDsOfNames("Event", id), Ucomerr::E_NOTIMPL);
  // After Unadvise nothing arrives, and the sink is released by the source.
  WeakRef<TDispatchSink> weak(sink);
  EXPECT_EQ(Ucomobj::InterfaceDisconnect(Ref<IInterface>(source), kEvents, cookie), Ucomerr::S_OK);
  EXPECT_EQ(cookie, 0u);
  // This was the test's last strong reference. If the weak one could still be locked, the source
  // would be holding the sink after the disconnect.
  sink = nullptr;
  EXPECT_FALSE(weak.Lock());
  source->Point->Fire(3, {TDispArg(Variant("после")), TDispArg(Variant())});
  EXPECT_EQ(seen.size(), 1u);
  // Unknown connection points and cookies.
  uint32_t none = 0;
  EXPECT_EQ(
      Ucomobj::InterfaceConnect(Ref<IInterface>(source), TGUID{}, Ref<IInterface>(source), none),
      Ucomerr::E_NOINTERFACE);
  EXPECT_EQ(source->Point->Unadvise(12345), Ucomerr::E_INVALIDARG);
  EXPECT_EQ(source->Point->Advise(Ref<IInterface>(source), none), Ucomerr::E_NOINTERFACE);
}

TEST(EventSinkTest, ASinkMayUnadviseAnotherDuringAnEvent) {
  auto point = MakeRef<TConnectionPoint>(kEvents);
  auto first = MakeRef<TDispatchSink>(kEvents);
  auto second = MakeRef<TDispatchSink>(kEvents);
  uint32_t a = 0, b = 0;
  int secondCalls = 0;
  // `b` is captured by reference because it is filled only when the second sink is advised,
  // further down.
  first->On(1, [&](TDispParams&, Variant*) { point->Unadvise(b); });
  second->On(1, [&](TDispParams&, Variant*) { ++secondCalls; });
  point->Advise(Ref<IInterface>(first), a);
  point->Advise(Ref<IInterface>(second), b);
  // From here the point alone keeps the second sink alive, so the Unadvise inside the first
  // handler releases it while Fire is still under way. Fire has to cope with that and must not
  // call the removed sink.
  second = nullptr;
  EXPECT_EQ(point->Fire(1, {}), Ucomerr::S_OK);
  EXPECT_EQ(secondCalls, 0);
  EXPECT_EQ(point->SinkCount(), 1u);
}

}  // namespace

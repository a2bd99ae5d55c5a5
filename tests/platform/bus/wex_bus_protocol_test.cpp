// The D-Bus mapping itself, between a WexBusServer and WexBusCallers on
// separate connections of a private bus: reply counts, subscriptions, cancel,
// subscriber loss, bad payloads and bus failures.
#include "platform/bus/wex_bus_caller.h"
#include "platform/bus/wex_bus_server.h"
#include "platform/bus/wex_bus_wire.h"
#include "tests/platform/bus/private_bus.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Drives a caller and a server through one main loop in one thread, so nothing is delivered until
// a wait iterates it. Tests place calls with callClient() or callOn(), dispatch() answers them on
// the server side, and sendFurther() adds replies to calls the service kept. What the caller
// delivers and what the server reports cancelled pile up in the fixture's vectors, which the tests
// poll with runUntil(). Two parameterised suites send broken payloads to the service and broken
// answers to the caller. Initialising this constant registers the bus environment before main()
// starts the tests.
const bool kBus = (privateBusForEveryTest(), true);

constexpr const char* kService = "com.orvel.test";

// One delivery to the caller's callback, kept as text so that a test can look at it after the
// callback has returned.
struct Received {
    std::string json;
    WexErr err;
    bool last;
};

// A parse failure is recorded but does not stop the test; the value is returned either way.
WexObject parse(const char* text)
{
    WexObject value;
    EXPECT_EQ(WexObject::parse(text, value), WexErrNone) << text;
    return value;
}

std::string field(const std::string& json, const char* key)
{
    WexObject value;
    WexObject::parse(json, value);
    WexObject out;
    std::string text;
    if (value.get(key, out) != WexErrNone || out.toJson(text) != WexErrNone)
        return "<none>";
    return text;
}

class BusProtocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two connections give the two sides separate unique names, so a test can close the
        // client's and the server sees a peer leave.
        m_serverConnection = connectToBus();
        m_clientConnection = connectToBus();
        ASSERT_NE(m_serverConnection, nullptr);
        ASSERT_NE(m_clientConnection, nullptr);
        ASSERT_EQ(WexBusServer::create(
                      m_serverConnection,
                      [this](const std::shared_ptr<WexBusServer::Call>& call) { dispatch(call); }, m_server),
                  WexErrNone);
        std::string why;
        // The name is requested after the server has been created, so a call that finds the name
        // also finds the dispatcher behind it.
        ASSERT_EQ(WexBusConnectionOwn(), WexErrNone);
        m_caller = WexBusCaller::create(m_clientConnection);
    }

    void TearDown() override
    {
        // Kept calls, caller and server go before the connections they work on are closed.
        m_kept.clear();
        m_caller.reset();
        m_server.reset();
        for (GDBusConnection* connection : {m_serverConnection, m_clientConnection}) {
            // TearDown also runs when an ASSERT in SetUp failed, so either pointer may still be
            // null. A connection the test closed itself is fine here: the second close only
            // reports an error, which is dropped.
            if (connection == nullptr)
                continue;
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
    }

    WexErr WexBusConnectionOwn();

    // The test service: "echo" answers with its payload, "voiceCommand/status"
    // with a field, "subscribe" answers and is kept for further replies,
    // "silent" is never answered; anything else is an unknown method.
    void dispatch(const std::shared_ptr<WexBusServer::Call>& call)
    {
        if (call->method() == "echo" || call->method() == "voiceCommand/status") {
            WexObject reply = call->payload();
            reply.put("returnValue", true);
            reply.put("method", call->method());
            call->reply(reply, false);
        } else if (call->method() == "subscribe") {
            // The handler takes a raw pointer on purpose. It is stored in the call, so a
            // shared_ptr would make the call own itself, and clearing m_kept would no longer
            // release it.
            call->setCancelHandler([this, raw = call.get()] { m_cancelled.push_back(raw->serial()); });
            call->reply(parse(R"({"returnValue":true,"n":1})"), false);
            // Holding the call is what keeps the subscription open; the other branches let it go
            // on return.
            m_kept.push_back(call);
        } else if (call->method() != "silent") {
            call->reply(WexBusWire::errorReply(WexErrUnknownMethod, "unknown method"), false);
        }
    }

    uint64_t callClient(const char* method, const char* json, int count) { return callOn(kService, method, json, count); }

    // A call to `service` whose deliveries collect in m_received.
    uint64_t callOn(const char* service, const char* method, const char* json, int count)
    {
        // The id names the call on the caller's side; cancel() and earlyReplies() take it.
        uint64_t id = 0;
        EXPECT_EQ(m_caller->call(service, method, parse(json), count,
                                 [this](const WexObject& reply, WexErr err, bool last) {
                                     std::string text;
                                     reply.toJson(text);
                                     m_received.push_back({text, err, last});
                                 },
                                 id),
                  WexErrNone);
        return id;
    }

    // A further reply on the n-th kept call.
    WexErr sendFurther(size_t n, int value, bool last = false)
    {
        WexObject reply = parse(R"({"returnValue":true})");
        reply.put("n", value);
        // A call that has ended is still in m_kept, so the reply can be tried and its refusal
        // returned. An index beyond the kept calls throws instead of reading past the end.
        return m_kept.at(n)->reply(reply, last);
    }

    // Lets queued bus traffic arrive (a round trip through the daemon and back).
    void settle()
    {
        bool done = false;
        // The answer comes behind whatever the daemon had already queued for the client. The
        // callback runs on failure as well, so this also returns after a test has closed the
        // client connection.
        g_dbus_connection_call(m_clientConnection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               [](GObject*, GAsyncResult*, gpointer data) { *static_cast<bool*>(data) = true; },
                               &done);
        runUntil([&] { return done; });
        // Non-blocking turns of the loop dispatch what the round trip brought in but has not been
        // handled yet.
        for (int i = 0; i < 20; ++i)
            g_main_context_iteration(nullptr, FALSE);
    }

    GDBusConnection* m_serverConnection = nullptr;
    GDBusConnection* m_clientConnection = nullptr;
    std::shared_ptr<WexBusServer> m_server;
    std::shared_ptr<WexBusCaller> m_caller;
    // Owns the subscriptions, in order of arrival; sendFurther() indexes into it.
    std::vector<std::shared_ptr<WexBusServer::Call>> m_kept;
    // Serials of the calls whose cancel handler ran.
    std::vector<uint64_t> m_cancelled;
    std::vector<Received> m_received;
};

// Blocks until the daemon answers. A failed call, or an answer of another type than (u), gives
// null and becomes WexErrBus.
WexErr BusProtocol::WexBusConnectionOwn()
{
    GVariant* result = g_dbus_connection_call_sync(
        m_serverConnection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", kService, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (result == nullptr)
        return WexErrBus;
    g_variant_unref(result);
    return WexErrNone;
}

// The service sends its reply with `last` false, yet it is delivered with `last` true: the caller
// ends the call itself once the requested count of 1 is reached.
TEST_F(BusProtocol, OneReplyCallEndsWithItsReply)
{
    callClient("voiceCommand/status", R"({"a":1})", 1);
    ASSERT_TRUE(runUntil([&] { return !m_received.empty(); }));
    EXPECT_EQ(m_received[0].err, WexErrNone);
    EXPECT_TRUE(m_received[0].last);
    EXPECT_EQ(field(m_received[0].json, "a"), "1");
    EXPECT_EQ(field(m_received[0].json, "method"), "\"voiceCommand/status\"");
    EXPECT_EQ(m_caller->pendingCalls(), 0u);
}

// With a count of 2, the first reply (n 1) arrives with `last` false and the second (n 2) with
// `last` true, although the service set neither flag. The caller then cancels, and the server
// refuses n 3 with WexErrBus even though m_kept still holds the call.
TEST_F(BusProtocol, CountedRequestStopsAndCancelsTheSubscription)
{
    callClient("subscribe", "{}", 2);
    // Both conditions matter: sendFurther(0) needs the kept call, and the checks need the first
    // delivery.
    ASSERT_TRUE(runUntil([&] { return m_kept.size() == 1 && m_received.size() == 1; }));
    EXPECT_FALSE(m_received[0].last);
    ASSERT_EQ(sendFurther(0, 2), WexErrNone);
    ASSERT_TRUE(runUntil([&] { return m_received.size() == 2; }));
    EXPECT_TRUE(m_received[1].last);
    // The caller had enough and said so.
    ASSERT_TRUE(runUntil([&] { return m_cancelled.size() == 1; }));
    EXPECT_EQ(sendFurther(0, 3), WexErrBus);
    EXPECT_EQ(m_server->keptCalls(), 0u);
}

// After its single reply the caller is finished, but the server has not been told. So the next
// reply is still accepted for sending, and its arrival at the caller is what brings the cancel. It
// must not be delivered, which is why the count is checked again after settle().
TEST_F(BusProtocol, OneReplyCallToASubscriptionCancelsOnTheFirstStrayReply)
{
    callClient("subscribe", "{}", 1);
    ASSERT_TRUE(runUntil([&] { return m_kept.size() == 1 && m_received.size() == 1; }));
    EXPECT_TRUE(m_received[0].last);
    ASSERT_EQ(sendFurther(0, 2), WexErrNone);
    ASSERT_TRUE(runUntil([&] { return m_cancelled.size() == 1; }));
    settle();
    EXPECT_EQ(m_received.size(), 1u);
}

// The service ends the subscription by setting `last`. No cancel handler runs, since the end came
// from its own side. The error code 0 leaves `err` at 0 while returnValue is still false, so `err`
// alone does not tell that the subscription ended.
TEST_F(BusProtocol, LastReplyEndsTheCallOnBothSides)
{
    callClient("subscribe", "{}", WexBusCaller::Unlimited);
    ASSERT_TRUE(runUntil([&] { return m_kept.size() == 1 && m_received.size() == 1; }));
    ASSERT_EQ(m_kept[0]->reply(WexBusWire::errorReply(0, "subscription ended"), true), WexErrNone);
    ASSERT_TRUE(runUntil([&] { return m_received.size() == 2; }));
    EXPECT_TRUE(m_received[1].last);
    EXPECT_EQ(m_received[1].err, 0);
    EXPECT_EQ(field(m_received[1].json, "returnValue"), "false");
    EXPECT_EQ(m_caller->pendingCalls(), 0u);
    EXPECT_EQ(sendFurther(0, 3), WexErrBus);
    EXPECT_TRUE(m_cancelled.empty());
}

// No cancel is sent here: the server has to notice that the client's connection left the bus. It
// then forgets the call and runs its cancel handler once.
TEST_F(BusProtocol, SubscriberThatLeavesIsCancelled)
{
    callClient("subscribe", "{}", WexBusCaller::Unlimited);
    ASSERT_TRUE(runUntil([&] { return m_kept.size() == 1 && m_received.size() == 1; }));
    EXPECT_EQ(m_server->keptCalls(), 1u);
    g_dbus_connection_close_sync(m_clientConnection, nullptr, nullptr);
    ASSERT_TRUE(runUntil([&] { return m_cancelled.size() == 1; }));
    EXPECT_EQ(m_server->keptCalls(), 0u);
    EXPECT_EQ(sendFurther(0, 2), WexErrBus);
}

TEST_F(BusProtocol, DroppedCallNeedsNoCancel)
{
    callClient("subscribe", "{}", WexBusCaller::Unlimited);
    ASSERT_TRUE(runUntil([&] { return m_kept.size() == 1; }));
    // The server's count falls to 0 without a turn of the loop, so the server itself must not keep
    // the call alive. Its cancel handler goes with it, and the client leaving later reaches
    // nobody.
    m_kept.clear();  // the service lets go of the subscription
    EXPECT_EQ(m_server->keptCalls(), 0u);
    g_dbus_connection_close_sync(m_clientConnection, nullptr, nullptr);
    settle();
    EXPECT_TRUE(m_cancelled.empty());
}

// No reply means no delivery and no end: the call counts as pending until cancel(), which removes
// it without calling the callback.
TEST_F(BusProtocol, UnansweredCallStaysPendingUntilCancelled)
{
    uint64_t id = callClient("silent", "{}", 1);
    settle();
    EXPECT_TRUE(m_received.empty());
    EXPECT_EQ(m_caller->pendingCalls(), 1u);
    m_caller->cancel(id);
    settle();
    EXPECT_TRUE(m_received.empty());
    EXPECT_EQ(m_caller->pendingCalls(), 0u);
}

// Any peer can address Reply signals to a call not answered yet, each as
// long as a bus message: what the caller holds of them stays bounded, a text
// past the longest reply only as much as shows it too large.
TEST_F(BusProtocol, EarlyRepliesOfAnotherPeerHoldBoundedMemory)
{
    // The "silent" method never answers, so the call stays in the state where replies count as
    // early.
    uint64_t id = callClient("silent", "{}", 1);
    GDBusConnection* peer = connectToBus();
    ASSERT_NE(peer, nullptr);
    // Signals are addressed to the caller's unique name, which is how a stranger on the bus can
    // reach it.
    const char* caller = g_dbus_connection_get_unique_name(m_clientConnection);
    const std::string huge(3 * WexBusWire::MaxPayloadSize, 'x');
    constexpr size_t kSent = 20;
    for (size_t i = 0; i < kSent; ++i) {
        ASSERT_TRUE(g_dbus_connection_emit_signal(peer, caller, WexBusWire::ObjectPath, WexBusWire::Interface,
                                                  WexBusWire::ReplySignal,
                                                  g_variant_new("(tsb)", static_cast<guint64>(id), huge.c_str(), FALSE),
                                                  nullptr));
        // The next one once this one is in: each is held or refused by then.
        size_t before = m_caller->earlyReplies(id);
        // Up to 16 are held. The first 16 sends each wait for the count to rise; for the remaining
        // 4 of the 20, `before` is already 16 and the condition holds at once.
        ASSERT_TRUE(runUntil([&] { return m_caller->earlyReplies(id) > before || before >= 16; }));
    }
    size_t bytes = 0;
    EXPECT_EQ(m_caller->earlyReplies(id, &bytes), 16u);
    // Each text is three times the longest payload, but at most MaxPayloadSize + 1 bytes of it may
    // be held, so 16 of them stay within this bound.
    EXPECT_LE(bytes, 16 * (WexBusWire::MaxPayloadSize + 1));
    EXPECT_TRUE(m_received.empty());
    g_dbus_connection_close_sync(peer, nullptr, nullptr);
    g_object_unref(peer);
}

// The call is accepted and fails later through the callback, so the error shows up twice: as `err`
// and as errorCode in the delivered JSON.
TEST_F(BusProtocol, CallToAMissingServiceFailsWithABusError)
{
    callOn("com.orvel.nobody", "echo", "{}", 1);
    ASSERT_TRUE(runUntil([&] { return !m_received.empty(); }));
    EXPECT_EQ(m_received[0].err, WexErrBus);
    EXPECT_TRUE(m_received[0].last);
    EXPECT_EQ(field(m_received[0].json, "errorCode"), std::to_string(WexErrBus));
}

TEST_F(BusProtocol, CallsThatCannotBeSentFailAtOnce)
{
    uint64_t id = 0;
    // A refused call reports through its return value alone; a callback on top of that fails the
    // test.
    auto ignore = [](const WexObject&, WexErr, bool) { ADD_FAILURE() << "delivered"; };
    EXPECT_EQ(m_caller->call("not a name", "echo", parse("{}"), 1, ignore, id), WexErrInvalidArg);
    EXPECT_EQ(m_caller->call(kService, "echo", parse("{}"), 0, ignore, id), WexErrInvalidArg);
    EXPECT_EQ(m_caller->call(kService, "echo", parse("[1]"), 1, ignore, id), WexErrInvalidArg);
    WexObject huge = WexObject::object();
    // The text alone fills the limit, so the 11 characters of {"blob":""} around it push the
    // payload over.
    huge.put("blob", std::string(WexBusWire::MaxPayloadSize, 'x'));
    EXPECT_EQ(m_caller->call(kService, "echo", huge, 1, ignore, id), WexErrTooLarge);
    g_dbus_connection_close_sync(m_clientConnection, nullptr, nullptr);
    EXPECT_EQ(m_caller->call(kService, "echo", parse("{}"), 1, ignore, id), WexErrBus);
    settle();
    EXPECT_EQ(m_caller->pendingCalls(), 0u);
}

// `name` becomes part of the test's name, so it may hold only letters and digits; `code` is the
// errorCode the service must answer with.
struct BadPayload {
    const char* name;
    std::string text;
    WexErr code;
};

// GoogleTest picks this up to show the parameter; the payload itself can run to hundreds of
// thousands of characters.
void PrintTo(const BadPayload& payload, std::ostream* out)
{
    *out << payload.name;
}

class BusBadPayload : public BusProtocol, public ::testing::WithParamInterface<BadPayload> {};

// Sent raw, as a peer that does not use this library could.
TEST_P(BusBadPayload, GetsAnErrorReplyAndTheServiceKeepsAnswering)
{
    std::string text;
    // Starts out true so that the check below proves the flag was really set to false.
    bool last = true;
    // WexBusCaller takes a parsed object and checks it before sending, so these texts have to go
    // around it.
    ASSERT_TRUE(rawBusCall(m_clientConnection, kService, "echo", GetParam().text, text, last));
    EXPECT_EQ(field(text, "returnValue"), "false");
    EXPECT_EQ(field(text, "errorCode"), std::to_string(GetParam().code));
    EXPECT_FALSE(last);

    // An ordinary call afterwards shows that the bad one did not leave the server stuck.
    callClient("echo", R"({"after":true})", 1);
    ASSERT_TRUE(runUntil([&] { return !m_received.empty(); }));
    EXPECT_EQ(field(m_received[0].json, "after"), "true");
}

// TooDeep is balanced, so only its 100000 levels of nesting can make it fail. TooLarge has 8
// characters of JSON around a text that already fills the limit. NotAnObject is valid JSON and
// still gets WexErrBadJson, because a payload must be an object.
INSTANTIATE_TEST_SUITE_P(
    Payloads, BusBadPayload,
    ::testing::Values(BadPayload{"NotJson", "{\"a\":", WexErrBadJson}, BadPayload{"Empty", "", WexErrBadJson},
                      BadPayload{"NotAnObject", "[1,2]", WexErrBadJson},
                      BadPayload{"TooDeep", std::string(100000, '[') + std::string(100000, ']'), WexErrBadJson},
                      BadPayload{"TooLarge", "{\"a\":\"" + std::string(WexBusWire::MaxPayloadSize, 'x') + "\"}",
                                 WexErrTooLarge}),
    [](const ::testing::TestParamInfo<BadPayload>& info) { return info.param.name; });

// A peer at a name that exports the bus object but answers Call with another
// signature: the caller cannot read a reply or its `last` flag from it, and
// nothing of this mapping follows, so even a subscription ends there.
struct ForeignAnswer {
    const char* name;
    // One letter for each argument, as the test declares an argument per character; a container
    // type such as "as" would be split wrongly.
    const char* signature;  // of Call's out arguments
    // Must have the types of `signature`: GLib checks a returned tuple against the declared out
    // arguments.
    const char* value;      // the returned tuple, GVariant text
};

void PrintTo(const ForeignAnswer& answer, std::ostream* out)
{
    *out << answer.name;
}

class BusForeignPeer : public BusProtocol, public ::testing::WithParamInterface<ForeignAnswer> {};

TEST_P(BusForeignPeer, AnswerOfAnotherSignatureEndsTheCall)
{
    constexpr const char* kForeign = "com.orvel.foreign";
    std::string xml = "<node><interface name='com.orvel.Bus'><method name='Call'>"
                      "<arg name='method' type='s' direction='in'/><arg name='payload' type='s' direction='in'/>";
    // For "bs" this adds an argument of type b and then one of type s; an empty signature adds
    // none.
    for (const char* type = GetParam().signature; *type != '\0'; ++type)
        xml += std::string("<arg type='") + *type + "' direction='out'/>";
    xml += "</method></interface></node>";
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
    ASSERT_NE(node, nullptr);
    GDBusConnection* peer = connectToBus();
    // A lambda without captures can serve as the C callback, so the answer text travels as user
    // data.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer data) {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_parse(nullptr, static_cast<const char*>(data), nullptr, nullptr, nullptr));
        },
        nullptr, nullptr, {}};
    // The object is registered before the name is requested, so whoever finds the name can call
    // it.
    guint registration = g_dbus_connection_register_object(peer, WexBusWire::ObjectPath, node->interfaces[0],
                                                           &vtable, const_cast<char*>(GetParam().value), nullptr,
                                                           nullptr);
    ASSERT_NE(registration, 0u);
    GVariant* owned = g_dbus_connection_call_sync(
        peer, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", kForeign, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_NE(owned, nullptr);
    g_variant_unref(owned);

    // Without a limit on replies, only the unreadable answer can end this call.
    callOn(kForeign, "subscribe", "{}", WexBusCaller::Unlimited);
    ASSERT_TRUE(runUntil([&] { return !m_received.empty(); }));
    EXPECT_EQ(m_received[0].err, WexErrBadJson);
    EXPECT_TRUE(m_received[0].last);
    EXPECT_EQ(m_caller->pendingCalls(), 0u);

    g_dbus_connection_unregister_object(peer, registration);
    g_dbus_connection_close_sync(peer, nullptr, nullptr);
    g_object_unref(peer);
    g_dbus_node_info_unref(node);
}

// FlagFirst carries both values the mapping needs, but in the wrong order: the whole signature has
// to match, not just the set of types.
INSTANTIATE_TEST_SUITE_P(
    Answers, BusForeignPeer,
    ::testing::Values(ForeignAnswer{"TextOnly", "s", "('{\"returnValue\":true}',)"},
                      ForeignAnswer{"Nothing", "", "()"},
                      ForeignAnswer{"FlagFirst", "bs", "(false, '{\"returnValue\":true}')"}),
    [](const ::testing::TestParamInfo<ForeignAnswer>& info) { return info.param.name; });

// Only text and a flag cross the bus, so the `err` seen here was recovered from the error reply's
// JSON.
TEST_F(BusProtocol, UnknownMethodGetsAnErrorReply)
{
    callClient("noSuchMethod", "{}", 1);
    ASSERT_TRUE(runUntil([&] { return !m_received.empty(); }));
    EXPECT_EQ(m_received[0].err, WexErrUnknownMethod);
}

} // namespace

/*
 * Runs the command script and routes bus calls to the peers, all on one GLib main loop. Script
 * lines from queueScript() and onInput() meet in m_queue, and pump() passes them to execute()
 * until the queue is empty or a "wait" timer is pending; onResume() then picks up where it
 * stopped. Bus calls take a separate path through the Router, which finds the peer by method name.
 * Peers are added first, then start() is called, then the script is queued, because queueScript()
 * executes lines at once and peers may need the service they get in start().
 */
#include "sim/sim_host.h"

#include "platform/bus/wex_bus_connection.h"
#include "platform/core/wex_logger.h"

#include <glib-unix.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

WexLogger s_log("Sim");

std::vector<std::string> splitWords(const std::string& line)
{
    // Cuts at the first '#' wherever it stands, even inside a word: "mark a#b" becomes "mark a".
    // Without one, find() gives npos and the whole line is kept.
    std::string text = line.substr(0, line.find('#'));
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

} // namespace

// The connection's one method handler: each call goes to the peer that
// lists its method.
class SimHost::Router : public WexService::CategoryHandler {
public:
    // Fails when a method is listed twice.
    bool add(SimPeer* peer)
    {
        for (const std::string& name : peer->methods()) {
            // emplace() does not overwrite, so on a clash "it" points to the earlier owner, which
            // the log line names. Names added before the clash stay in the map; start() gives up
            // at that point.
            auto [it, added] = m_owners.emplace(name, peer);
            if (!added) {
                s_log.log(WexLogError, "method %s is listed by both %s and %s", name.c_str(),
                          it->second->busName(), peer->busName());
                return false;
            }
        }
        return true;
    }

    WexErr invoke(WexServiceMessage* message) override
    {
        auto it = m_owners.find(message->method());
        if (it == m_owners.end())
            return WexErrUnknownMethod;
        return it->second->invoke(message);
    }

private:
    // Bare pointers: the peers belong to the host's m_peers and have to stay there as long as
    // calls can arrive.
    std::map<std::string, SimPeer*> m_owners;
};

SimHost::SimHost()
    : m_loop(g_main_loop_new(nullptr, FALSE))
{
}

SimHost::~SimHost()
{
    // Peers are stopped while the service is still open, so that they can cancel subscriptions
    // over it. After run() this is their second stop(), which a peer therefore has to tolerate.
    for (auto& peer : m_peers)
        peer->stop();
    if (m_inputWatch != 0)
        g_source_remove(m_inputWatch);
    if (m_waitTimer != 0)
        g_source_remove(m_waitTimer);
    if (m_input != nullptr)
        g_io_channel_unref(m_input);
    m_service.close();
    g_main_loop_unref(m_loop);
}

void SimHost::addPeer(std::unique_ptr<SimPeer> peer)
{
    m_peers.push_back(std::move(peer));
}

WexErr SimHost::start()
{
    if (m_peers.empty())
        return WexErrInvalidArg;
    m_router = wexMakeRefCounted<Router>();
    if (!m_router)
        return WexErrNoMemory;
    // The method table is built before the bus is touched, so a clash is found before any name is
    // taken.
    for (auto& peer : m_peers)
        if (!m_router->add(peer.get()))
            return WexErrInvalidArg;
    if (WexErr err = m_service.open(m_peers[0]->busName()))
        return err;
    if (WexErr err = m_service.attach(nullptr))
        return err;
    // Starts at 1 because open() has already taken the first peer's name.
    for (size_t i = 1; i < m_peers.size(); ++i) {
        std::string why;
        if (WexErr err = WexBusConnection::ownName(m_service.getService()->connection, m_peers[i]->busName(), why)) {
            s_log.log(WexLogError, "%s", why.c_str());
            return err;
        }
    }
    for (auto& peer : m_peers) {
        if (WexErr err = peer->start(m_service)) {
            s_log.log(WexLogError, "%s: cannot start: %s", peer->busName(), wexErrText(err));
            return err;
        }
    }
    // Set last, so calls are not routed to a peer that has not been started.
    return m_service.setDefaultCategory(m_router);
}

void SimHost::readCommands(int fd)
{
    m_input = g_io_channel_unix_new(fd);
    // A null encoding makes the channel pass raw bytes; with the default, UTF-8, a malformed byte
    // in the input would end it with an error.
    g_io_channel_set_encoding(m_input, nullptr, nullptr);
    // Without this flag a read could wait for the full buffer and hold up the main loop, and the
    // peers with it.
    g_io_channel_set_flags(m_input, G_IO_FLAG_NONBLOCK, nullptr);
    m_inputWatch = g_io_add_watch(m_input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, this);
}

void SimHost::queueScript(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        m_queue.push_back(line);
    // Executes lines right away, up to the first "wait". The rest needs the loop, because the
    // timer fires from there.
    pump();
}

int SimHost::run()
{
    guint sigint = g_unix_signal_add(SIGINT, onSignal, this);
    guint sigterm = g_unix_signal_add(SIGTERM, onSignal, this);
    pump();
    // A quit already run (say the script's first line) ends here: quitting a
    // loop that is not running yet would be forgotten by g_main_loop_run.
    if (!m_quitting)
        g_main_loop_run(m_loop);
    g_source_remove(sigint);
    g_source_remove(sigterm);
    // Reached by "quit" and by a signal alike, so the peers end their work before the caller gets
    // the status.
    for (auto& peer : m_peers)
        peer->stop();
    return m_status;
}

gboolean SimHost::onInput(GIOChannel* channel, GIOCondition, gpointer data)
{
    auto* host = static_cast<SimHost*>(data);
    char buffer[4096];
    gsize got = 0;
    GIOStatus status = g_io_channel_read_chars(channel, buffer, sizeof buffer, &got, nullptr);
    // A read may end in the middle of a line, so the tail is kept for the next one: "wait 1"
    // followed by "0\n" is queued as "wait 10".
    host->m_partial.append(buffer, got);
    size_t newline;
    while ((newline = host->m_partial.find('\n')) != std::string::npos) {
        host->m_queue.push_back(host->m_partial.substr(0, newline));
        host->m_partial.erase(0, newline + 1);
    }
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        // End of input: the last line, if unterminated, still counts; the
        // peers stay until quit or a signal.
        if (!host->m_partial.empty())
            host->m_queue.push_back(std::move(host->m_partial));
        host->m_partial.clear();
        // G_SOURCE_REMOVE destroys the watch, so its id is cleared and the destructor does not
        // remove it again.
        host->m_inputWatch = 0;
        host->pump();
        return G_SOURCE_REMOVE;
    }
    host->pump();
    return G_SOURCE_CONTINUE;
}

gboolean SimHost::onResume(gpointer data)
{
    auto* host = static_cast<SimHost*>(data);
    // Cleared before pump(), which does nothing while a timer is pending. A further "wait" in the
    // queue may set a new one.
    host->m_waitTimer = 0;
    host->pump();
    return G_SOURCE_REMOVE;
}

// GLib calls this from the main loop and not from the signal handler itself, so quit() may change
// the queue. The source is kept, as run() removes it by id afterwards.
gboolean SimHost::onSignal(gpointer data)
{
    static_cast<SimHost*>(data)->quit();
    return G_SOURCE_CONTINUE;
}

void SimHost::pump()
{
    while (m_waitTimer == 0 && !m_queue.empty()) {
        // The line is taken out before it is executed, because "quit" clears the queue.
        std::string line = std::move(m_queue.front());
        m_queue.pop_front();
        execute(line);
    }
}

void SimHost::execute(const std::string& line)
{
    std::vector<std::string> words = splitWords(line);
    if (words.empty())
        return;
    if (words[0] == "quit") {
        quit();
        return;
    }
    if (words[0] == "mark") {
        // The words are joined again by single blanks, so "mark a   b" prints "a b", and "mark"
        // alone prints an empty line.
        std::string text;
        for (size_t i = 1; i < words.size(); ++i)
            text += (i > 1 ? " " : "") + words[i];
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
        return;
    }
    if (words[0] == "wait") {
        char* end = nullptr;
        // With a wrong number of words, end stays null and the test below refuses the command.
        // "wait 5x" fails because end points to the x. A refused wait does not pause: the script
        // goes on with its next line.
        long ms = words.size() == 2 ? std::strtol(words[1].c_str(), &end, 10) : -1;
        if (end == nullptr || *end != '\0' || ms < 0 || ms > 3600000) {
            s_log.log(WexLogError, "bad command: %s", line.c_str());
            return;
        }
        m_waitTimer = g_timeout_add(static_cast<guint>(ms), onResume, this);
        return;
    }
    // WexErrNotFound means the peer does not know the command, so the next one is asked. Another
    // error is logged and ends the search, since that peer has recognised the command.
    for (auto& peer : m_peers) {
        WexErr err = peer->command(words);
        if (err == WexErrNotFound)
            continue;
        if (err != WexErrNone)
            s_log.log(WexLogError, "%s: %s: %s", peer->busName(), line.c_str(), wexErrText(err));
        return;
    }
    s_log.log(WexLogError, "unknown command: %s", line.c_str());
}

void SimHost::quit()
{
    m_quitting = true;
    // Drops the rest of the script, which also ends the loop in pump() that may have led here.
    m_queue.clear();
    g_main_loop_quit(m_loop);
}

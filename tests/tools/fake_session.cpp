// A session manager of its own for the Xvfb tests: it takes one client and ends the session on request.
//
//   fake_session FOLDER
//
// Once it listens it writes the value for SESSION_MANAGER to FOLDER/session_manager (local sockets
// only). A client that registers gets FOLDER/registered. When FOLDER/logout appears it asks the client
// to save itself for a shutdown, letting it interact with the user; the client's answer is
// FOLDER/refused (it cancelled the shutdown, which is then called off) or FOLDER/accepted (after which
// the client is told to die). It ends when the client closes its connection.

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Session
{
    std::filesystem::path Folder;
    SmsConn Client = nullptr;
    bool Registered = false;
    bool Cancelled = false;
    bool Closed = false;

    void Mark(const char* name) const { std::ofstream(Folder / name).put('\n'); }
};

Session session;

Bool AcceptAnyHost(char* /*hostName*/)
{
    return True; // local sockets only: whoever can reach them is on this machine
}

Status RegisterClient(SmsConn connection, SmPointer, char* previousId)
{
    std::free(previousId);
    char* id = SmsGenerateClientID(connection);
    const Status status = SmsRegisterClientReply(connection, id);
    std::free(id);
    session.Registered = true;
    session.Mark("registered");
    return status;
}

void InteractRequest(SmsConn connection, SmPointer, int /*dialogType*/)
{
    SmsInteract(connection);
}

void InteractDone(SmsConn, SmPointer, Bool cancelShutdown)
{
    session.Cancelled = session.Cancelled || cancelShutdown;
}

void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void SaveYourselfPhase2Request(SmsConn connection, SmPointer)
{
    SmsSaveYourselfPhase2(connection);
}

void SaveYourselfDone(SmsConn connection, SmPointer, Bool success)
{
    if (session.Cancelled || !success) {
        SmsShutdownCancelled(connection);
        session.Mark("refused");
    } else {
        session.Mark("accepted");
        SmsDie(connection);
    }
}

void CloseConnection(SmsConn connection, SmPointer, int count, char** reasons)
{
    SmFreeReasons(count, reasons);
    IceConn ice = SmsGetIceConnection(connection);
    SmsCleanUp(connection);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    session.Client = nullptr;
    session.Closed = true;
}

void SetProperties(SmsConn, SmPointer, int count, SmProp** properties)
{
    for (int i = 0; i < count; ++i)
        SmFreeProperty(properties[i]);
    std::free(properties);
}

void DeleteProperties(SmsConn, SmPointer, int count, char** names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void GetProperties(SmsConn connection, SmPointer)
{
    SmsReturnProperties(connection, 0, nullptr);
}

Status NewClient(SmsConn connection, SmPointer, unsigned long* mask, SmsCallbacks* callbacks,
                 char** /*failure*/)
{
    session.Client = connection;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    callbacks->register_client.callback = RegisterClient;
    callbacks->interact_request.callback = InteractRequest;
    callbacks->interact_done.callback = InteractDone;
    callbacks->save_yourself_request.callback = SaveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = SaveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = SaveYourselfDone;
    callbacks->close_connection.callback = CloseConnection;
    callbacks->set_properties.callback = SetProperties;
    callbacks->delete_properties.callback = DeleteProperties;
    callbacks->get_properties.callback = GetProperties;
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: fake_session FOLDER\n");
        return 2;
    }
    session.Folder = argv[1];
    char error[256] = "";
    if (!SmsInitialize("pellarn-tests", "1.0", NewClient, nullptr, AcceptAnyHost, sizeof error, error)) {
        std::fprintf(stderr, "fake_session: %s\n", error);
        return 2;
    }
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "fake_session: %s\n", error);
        return 2;
    }
    // Clients take the first address they can reach: only the local sockets are offered.
    std::vector<IceListenObj> local;
    for (int i = 0; i < count; ++i) {
        IceSetHostBasedAuthProc(listeners[i], AcceptAnyHost);
        char* address = IceGetListenConnectionString(listeners[i]);
        const std::string text = address;
        std::free(address);
        if (text.rfind("local/", 0) == 0 || text.rfind("unix/", 0) == 0)
            local.push_back(listeners[i]);
    }
    if (local.empty()) {
        std::fprintf(stderr, "fake_session: no local socket to listen on\n");
        return 2;
    }
    char* addresses = IceComposeNetworkIdList(static_cast<int>(local.size()), local.data());
    {
        std::ofstream file(session.Folder / "session_manager.part");
        file << addresses << '\n';
    }
    std::free(addresses);
    std::filesystem::rename(session.Folder / "session_manager.part", session.Folder / "session_manager");

    IceConn client = nullptr;
    while (!session.Closed) {
        std::vector<pollfd> fds;
        for (IceListenObj listener : local)
            fds.push_back({IceGetListenConnectionNumber(listener), POLLIN, 0});
        const bool polledClient = client != nullptr;
        if (polledClient)
            fds.push_back({IceConnectionNumber(client), POLLIN, 0});
        poll(fds.data(), fds.size(), 50);
        // Messages are read only when they are there: IceProcessMessages waits for one otherwise.
        if (polledClient && (fds.back().revents & (POLLIN | POLLHUP)) != 0 &&
            IceProcessMessages(client, nullptr, nullptr) == IceProcessMessagesIOError) {
            IceCloseConnection(client);
            break;
        }
        for (size_t i = 0; i < local.size(); ++i)
            if ((fds[i].revents & POLLIN) != 0 && client == nullptr) {
                IceAcceptStatus status;
                client = IceAcceptConnection(local[i], &status);
            }
        if (session.Registered && session.Client != nullptr &&
            std::filesystem::exists(session.Folder / "logout")) {
            std::filesystem::remove(session.Folder / "logout");
            session.Cancelled = false;
            SmsSaveYourself(session.Client, SmSaveBoth, True, SmInteractStyleAny, False);
        }
    }
    return 0;
}

/*
 * Talks to UDisks2 through blocking libdbus calls on a private connection to the system bus.
 * Connect yields a client only when the service has an owner on the bus. ListObjects flattens the
 * nested dictionaries of GetManagedObjects into blocks and drives, whose object paths are what the
 * mount, unmount, eject and power-off calls take. The small readers check a value's D-Bus type
 * before they fetch it, so an unexpected type gives false, zero or empty.
 */
#include "platform/posix/udisks_client.h"

#include <dbus/dbus.h>

#include <functional>
#include <memory>
#include <utility>

namespace pellarn {
namespace {

// These names address the calls and are also compared with the interface names in the listing, so
// they must match the service's spelling exactly, capitals included.
constexpr const char* UdisksName = "org.freedesktop.UDisks2";
constexpr const char* BlockInterface = "org.freedesktop.UDisks2.Block";
constexpr const char* FileSystemInterface = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* DriveInterface = "org.freedesktop.UDisks2.Drive";

// A listing answers in milliseconds. An unmount waits until the card has taken every written block; the
// install run has flushed the card before, but a slow card may still take a while.
constexpr int ListTimeoutMs = 10000;
// Each limit is the longest that a call may block its caller.
constexpr int MountTimeoutMs = 30000;
constexpr int UnmountTimeoutMs = 120000;
// EjectMedium uses this limit too.
constexpr int PowerOffTimeoutMs = 30000;

// Gives back the one reference that the program holds on a message. unique_ptr does not call it
// for null, so a failed allocation or call needs no special case.
struct MessageUnref
{
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// Owns a DBusError, which must be initialized before libdbus fills it and freed afterwards. Copies
// are barred because two of them would free the same strings.
class Error
{
  public:
    Error() { dbus_error_init(&error_); }
    ~Error() { dbus_error_free(&error_); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    DBusError* Get() { return &error_; }
    bool IsSet() const { return dbus_error_is_set(&error_); }
    // The name is null while no error is set, and a std::string must not be built from null.
    std::string Name() const { return error_.name != nullptr ? error_.name : ""; }
    std::string Text() const { return error_.message != nullptr ? error_.message : ""; }

  private:
    DBusError error_;
};

bool BoolOf(DBusMessageIter* value)
{
    // libdbus writes a whole dbus_bool_t, 4 bytes wide, so a plain bool in its place would be
    // overrun.
    dbus_bool_t flag = FALSE;
    if (dbus_message_iter_get_arg_type(value) == DBUS_TYPE_BOOLEAN)
        dbus_message_iter_get_basic(value, &flag);
    return flag;
}

// The fetched pointer leads into the message's own memory; the returned copy stays valid after the
// message is released.
std::string StringOf(DBusMessageIter* value)
{
    const int type = dbus_message_iter_get_arg_type(value);
    if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH)
        return {};
    const char* text = nullptr;
    dbus_message_iter_get_basic(value, &text);
    return text != nullptr ? text : "";
}

uint64_t Uint64Of(DBusMessageIter* value)
{
    dbus_uint64_t number = 0;
    if (dbus_message_iter_get_arg_type(value) == DBUS_TYPE_UINT64)
        dbus_message_iter_get_basic(value, &number);
    return number;
}

std::vector<unsigned char> BytesOf(DBusMessageIter* value)
{
    // Both types are tested first because libdbus requires an array of fixed-size elements for the
    // block read below.
    if (dbus_message_iter_get_arg_type(value) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(value) != DBUS_TYPE_BYTE)
        return {};
    DBusMessageIter bytes;
    dbus_message_iter_recurse(value, &bytes);
    const unsigned char* data = nullptr;
    int count = 0;
    dbus_message_iter_get_fixed_array(&bytes, &data, &count);
    // data points into the message, so the bytes are copied out. An empty array may leave it null.
    return data != nullptr ? std::vector<unsigned char>(data, data + count) : std::vector<unsigned char>{};
}

// Reads an array of byte arrays, the form in which mount points arrive: a D-Bus string must be
// UTF-8, which a host path need not be.
std::vector<std::string> ByteStringsOf(DBusMessageIter* value)
{
    std::vector<std::string> texts;
    if (dbus_message_iter_get_arg_type(value) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(value) != DBUS_TYPE_ARRAY)
        return texts;
    DBusMessageIter items;
    dbus_message_iter_recurse(value, &items);
    // Past the last item the type is DBUS_TYPE_INVALID, which ends the loop; an empty array ends
    // it at once.
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_ARRAY) {
        texts.push_back(TextOfByteString(BytesOf(&items)));
        dbus_message_iter_next(&items);
    }
    return texts;
}

// Calls back with each entry of an a{..} dictionary whose keys are strings or object paths, the
// iterator standing on the entry's value.
void ForEachEntry(DBusMessageIter* dictionary,
                  const std::function<void(const std::string&, DBusMessageIter*)>& visit)
{
    // Anything but an array is treated as an empty dictionary.
    if (dbus_message_iter_get_arg_type(dictionary) != DBUS_TYPE_ARRAY)
        return;
    DBusMessageIter entries;
    dbus_message_iter_recurse(dictionary, &entries);
    while (dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&entries, &entry);
        const std::string key = StringOf(&entry);
        // Moves from the key to the value. The iterator handed to visit is a local of this loop,
        // so visit must read what it needs before it returns.
        if (dbus_message_iter_next(&entry))
            visit(key, &entry);
        dbus_message_iter_next(&entries);
    }
}

// The same for a{sv}, standing on the variant's content.
void ForEachProperty(DBusMessageIter* properties,
                     const std::function<void(const std::string&, DBusMessageIter*)>& visit)
{
    ForEachEntry(properties, [&](const std::string& name, DBusMessageIter* variant) {
        // The variant has to be entered first: the readers would otherwise see the type "variant"
        // instead of the value's own and return their defaults.
        if (dbus_message_iter_get_arg_type(variant) != DBUS_TYPE_VARIANT)
            return;
        DBusMessageIter value;
        dbus_message_iter_recurse(variant, &value);
        visit(name, &value);
    });
}

// Called once for each property, in whatever order they arrive. Names not listed here are ignored,
// and a property that never comes leaves the field at its default.
void ReadBlockProperty(UdisksBlock& block, const std::string& name, DBusMessageIter* value)
{
    if (name == "Device")
        block.Device = TextOfByteString(BytesOf(value));
    else if (name == "DeviceNumber")
        block.DeviceNumber = Uint64Of(value);
    else if (name == "Drive")
        block.Drive = StringOf(value);
    else if (name == "IdUsage")
        block.IdUsage = StringOf(value);
    else if (name == "IdType")
        block.IdType = StringOf(value);
    else if (name == "IdLabel")
        block.IdLabel = StringOf(value);
    else if (name == "IdUUID")
        block.IdUuid = StringOf(value);
    else if (name == "HintAuto")
        block.HintAuto = BoolOf(value);
    else if (name == "HintIgnore")
        block.HintIgnore = BoolOf(value);
    else if (name == "HintSystem")
        block.HintSystem = BoolOf(value);
}

void ReadDriveProperty(UdisksDrive& drive, const std::string& name, DBusMessageIter* value)
{
    if (name == "Removable")
        drive.Removable = BoolOf(value);
    else if (name == "MediaRemovable")
        drive.MediaRemovable = BoolOf(value);
    else if (name == "Ejectable")
        drive.Ejectable = BoolOf(value);
    else if (name == "CanPowerOff")
        drive.CanPowerOff = BoolOf(value);
}

// One object of GetManagedObjects: its path, then its interfaces with their properties.
void ReadObject(const std::string& path, DBusMessageIter* interfaces, UdisksObjects& objects)
{
    // Collected in locals because the interfaces of an object come in no fixed order: the file
    // system's may precede the block's, so the list the object belongs to is known only after the
    // loop.
    UdisksBlock block;
    UdisksDrive drive;
    bool isBlock = false;
    bool isDrive = false;
    ForEachEntry(interfaces, [&](const std::string& name, DBusMessageIter* properties) {
        if (name == BlockInterface) {
            isBlock = true;
            ForEachProperty(properties, [&](const std::string& property, DBusMessageIter* value) {
                ReadBlockProperty(block, property, value);
            });
        } else if (name == FileSystemInterface) {
            // The interface's presence alone marks a file system that can be mounted; MountPoints
            // stays empty while it is not mounted.
            block.HasFileSystem = true;
            ForEachProperty(properties, [&](const std::string& property, DBusMessageIter* value) {
                if (property == "MountPoints")
                    block.MountPoints = ByteStringsOf(value);
            });
        } else if (name == DriveInterface) {
            isDrive = true;
            ForEachProperty(properties, [&](const std::string& property, DBusMessageIter* value) {
                ReadDriveProperty(drive, property, value);
            });
        }
    });
    // An object with neither interface, such as the UDisks2 manager, is dropped.
    if (isBlock) {
        block.ObjectPath = path;
        objects.Blocks.push_back(std::move(block));
    } else if (isDrive) {
        drive.ObjectPath = path;
        objects.Drives.push_back(std::move(drive));
    }
}

// The options of every call: UDisks2 must not ask for a password, since nobody would see the question.
bool AppendNoInteractionOptions(DBusMessage* call)
{
    // Builds a dictionary with a single entry as the call's argument. The containers open from the
    // outside in and must close in the reverse order. The chain stops at the first step that fails
    // for lack of memory; the message is then incomplete and must not be sent, which
    // CallWithOptions ensures by returning early.
    DBusMessageIter arguments, options, entry, variant;
    dbus_message_iter_init_append(call, &arguments);
    // libdbus takes the address of the value, which for a string is the address of a char pointer,
    // so the key needs a variable of its own.
    const char* key = "auth.no_user_interaction";
    dbus_bool_t yes = TRUE;
    return dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &options) &&
           dbus_message_iter_open_container(&options, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
           dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key) &&
           dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "b", &variant) &&
           dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &yes) &&
           dbus_message_iter_close_container(&entry, &variant) &&
           dbus_message_iter_close_container(&options, &entry) &&
           dbus_message_iter_close_container(&arguments, &options);
}

} // namespace

std::optional<UdisksClient> UdisksClient::Connect()
{
    Error error;
    // A private connection is shared with no other user of libdbus in the process, so the client
    // may close it; a shared one must not be closed.
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SYSTEM, error.Get());
    if (connection == nullptr)
        return std::nullopt;
    // Connections from dbus_bus_get_private end the process by default when the bus goes away.
    // With this off, a lost bus shows up as a failed call.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    // From here on the client owns the connection, so the early return below closes it too.
    UdisksClient client(connection);
    // A failed query counts like a missing owner. The question does not itself start the service.
    if (!dbus_bus_name_has_owner(connection, UdisksName, error.Get()))
        return std::nullopt;
    return client;
}

UdisksClient::~UdisksClient()
{
    // Null after a move. libdbus wants a private connection closed before its last reference is
    // dropped.
    if (connection_ != nullptr) {
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
}

// Leaves the other client without a connection, so that only one destructor closes it.
UdisksClient::UdisksClient(UdisksClient&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr))
{
}

UdisksClient& UdisksClient::operator=(UdisksClient&& other) noexcept
{
    // The previous connection passes to the other client and is closed when that one is destroyed.
    std::swap(connection_, other.connection_);
    return *this;
}

// failure is written only when the result is nullopt.
std::optional<UdisksObjects> UdisksClient::ListObjects(std::string& failure) const
{
    Message call(dbus_message_new_method_call(UdisksName, "/org/freedesktop/UDisks2",
                                              "org.freedesktop.DBus.ObjectManager", "GetManagedObjects"));
    if (!call) {
        failure = "out of memory";
        return std::nullopt;
    }
    Error error;
    // Null stands for an error reply, a timeout and a lost connection alike; the error's text
    // tells them apart.
    Message reply(
        dbus_connection_send_with_reply_and_block(connection_, call.get(), ListTimeoutMs, error.Get()));
    if (!reply) {
        failure = error.Text();
        return std::nullopt;
    }
    DBusMessageIter answer;
    UdisksObjects objects;
    // False when the reply carries no argument at all.
    if (!dbus_message_iter_init(reply.get(), &answer)) {
        failure = "UDisks2 listed nothing";
        return std::nullopt;
    }
    // The reply nests three levels: object paths, then interface names, then properties. This call
    // walks the first, and ReadObject the other two.
    ForEachEntry(&answer, [&](const std::string& path, DBusMessageIter* interfaces) {
        ReadObject(path, interfaces, objects);
    });
    return objects;
}

// The shared path of the four operations. ErrorName is filled only from a D-Bus error, so it is
// not set when memory runs out before the call is sent.
UdisksCallResult UdisksClient::CallWithOptions(const std::string& objectPath, const char* interfaceName,
                                               const char* method, int timeoutMs) const
{
    UdisksCallResult result;
    Message call(dbus_message_new_method_call(UdisksName, objectPath.c_str(), interfaceName, method));
    if (!call || !AppendNoInteractionOptions(call.get())) {
        result.Message = "out of memory";
        return result;
    }
    Error error;
    Message reply(dbus_connection_send_with_reply_and_block(connection_, call.get(), timeoutMs, error.Get()));
    if (!reply) {
        result.ErrorName = error.Name();
        result.Message = error.Text();
        return result;
    }
    result.Succeeded = true;
    DBusMessageIter answer;
    // Mount answers with the mount point, which becomes the Answer; a method that returns nothing
    // leaves it as it was.
    if (dbus_message_iter_init(reply.get(), &answer))
        result.Answer = StringOf(&answer);
    return result;
}

// Needs the path of a block object that offers the file-system interface, which ListObjects marks
// with HasFileSystem.
UdisksCallResult UdisksClient::MountFileSystem(const std::string& blockPath) const
{
    return CallWithOptions(blockPath, FileSystemInterface, "Mount", MountTimeoutMs);
}

// No force option is sent, so a file system still in use makes the call fail instead of being
// detached.
UdisksCallResult UdisksClient::UnmountFileSystem(const std::string& blockPath) const
{
    return CallWithOptions(blockPath, FileSystemInterface, "Unmount", UnmountTimeoutMs);
}

// Takes the drive's object path, which a block names in its Drive field, not the path of the block
// itself.
UdisksCallResult UdisksClient::PowerOffDrive(const std::string& drivePath) const
{
    return CallWithOptions(drivePath, DriveInterface, "PowerOff", PowerOffTimeoutMs);
}

// Like PowerOffDrive, this acts on the drive object, though it concerns the medium inside.
UdisksCallResult UdisksClient::EjectMedium(const std::string& drivePath) const
{
    return CallWithOptions(drivePath, DriveInterface, "Eject", PowerOffTimeoutMs);
}

} // namespace pellarn

/*
 * Exports a flat menu as an sd-bus object, answering the layout, property, event and about-to-show
 * calls of a desktop menu interface. `readMenu` asks the reader callback for a fresh `ui::Menu`
 * and keeps it. It compares the escaped titles with the last ones seen; on a change it bumps the
 * revision and emits `LayoutUpdated`. Ids are positional: 0 is the root and item i of the menu is
 * id i+1. Each static handler recovers the exporter from the userdata registered with the vtable,
 * and clicks are posted to the main queue rather than run inside the bus handler.
 */
#include "platform/display/DBusMenuExporter.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>

namespace platform::display {

namespace {
// The root's id; menu item at index i answers to id i+1, so ids are only valid for the layout last
// read.
constexpr int rootId = 0;

// An item's title as a label: a single underscore would mark the next letter as the access key.
std::string label(const std::string& title) {
    // Each underscore is doubled, so "Save_As" becomes "Save__As" and shows as typed.
    std::string escaped;
    for (const char character : title) {
        escaped += character;
        if (character == '_') escaped += '_';
    }
    return escaped;
}

// Reads an `as` array into `names`, appending to what is there; returns the first negative sd-bus
// result, or the container exit's result.
int readNames(sd_bus_message* message, std::vector<std::string>& names) {
    int result = sd_bus_message_enter_container(message, 'a', "s");
    if (result < 0) return result;
    const char* name = nullptr;
    while ((result = sd_bus_message_read(message, "s", &name)) > 0) names.emplace_back(name);
    // The read loop stops at 0 at the array's end or at a negative result on failure; only the
    // latter is passed on.
    if (result < 0) return result;
    return sd_bus_message_exit_container(message);
}

// Reads an `ai` array straight from the message's buffer.
int readIds(sd_bus_message* message, std::vector<int>& ids) {
    const void* data = nullptr;
    std::size_t size = 0;
    const int result = sd_bus_message_read_array(message, 'i', &data, &size);
    if (result < 0) return result;
    const auto* values = static_cast<const std::int32_t*>(data);
    // The size is in bytes: 12 bytes give 3 ids.
    ids.assign(values, values + size / sizeof(std::int32_t));
    return result;
}

// Writes `a{sv}` where every value is a variant holding a string, so only string properties can be
// sent this way.
int appendProperties(sd_bus_message* reply, const std::vector<std::pair<std::string, std::string>>& properties) {
    int result = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (result < 0) return result;
    for (const auto& [name, value] : properties) {
        result = sd_bus_message_append(reply, "{sv}", name.c_str(), "s", value.c_str());
        if (result < 0) return result;
    }
    return sd_bus_message_close_container(reply);
}

int appendIds(sd_bus_message* reply, const std::vector<int>& ids) {
    // Copies to 32-bit integers so the byte count matches the `i` wire type.
    const std::vector<std::int32_t> values(ids.begin(), ids.end());
    return sd_bus_message_append_array(reply, 'i', values.data(), values.size() * sizeof(std::int32_t));
}

// Sends `reply` once `fill` has written its body; the first failure is the call's.
template <typename Fill>
int replyWith(sd_bus_message* call, Fill fill) {
    // The reply is released on every path after `fill` and the send, whatever step failed.
    sd_bus_message* reply = nullptr;
    int result = sd_bus_message_new_method_return(call, &reply);
    if (result >= 0) result = fill(reply);
    // With no bus given, `sd_bus_send` uses the reply's own bus.
    if (result >= 0) result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
}

// Sets an invalid-arguments error naming the id and returns a negative value, which the handler
// returns so sd-bus replies with the error.
int unknownItem(sd_bus_error* error, int id) {
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "No menu item %d", id);
}
}  // namespace

// All four properties are constant and served by `menuProperty`; every method is unprivileged and
// receives this exporter as userdata.
const sd_bus_vtable DBusMenuExporter::vtable_[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", getLayout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", getGroupProperties, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", getProperty, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", onEvent, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", onEventGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", aboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", aboutToShowGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_VTABLE_END,
};

DBusMenuExporter::DBusMenuExporter(sd_bus* bus, std::string objectPath, MenuReader read)
    : bus_(bus), objectPath_(std::move(objectPath)), read_(std::move(read)) {
    // The registration lives in `slot_` and ends when the destructor unrefs it.
    sd_bus_add_object_vtable(bus_, &slot_, objectPath_.c_str(), interfaceName, vtable_, this);
}

DBusMenuExporter::~DBusMenuExporter() {
    sd_bus_slot_unref(slot_);
}

// Any layout signal comes from `readMenu`; the return value is dropped.
void DBusMenuExporter::refresh() {
    readMenu();
}

// Stores the newly read menu even when nothing changed, so clicks act on the latest actions;
// returns whether the labels changed.
bool DBusMenuExporter::readMenu() {
    ui::Menu menu = read_();
    std::vector<std::string> labels;
    for (const auto& item : menu.items()) labels.push_back(label(item->title()));
    menu_ = std::move(menu);
    // Only titles are compared: a menu whose actions change but whose titles stay the same emits
    // no signal.
    if (labels == labels_) return false;
    labels_ = std::move(labels);
    ++revision_;
    // Announces the new revision with the root as the changed parent.
    sd_bus_emit_signal(bus_, objectPath_.c_str(), interfaceName, "LayoutUpdated", "ui", revision_, rootId);
    return true;
}

bool DBusMenuExporter::knows(int id) const {
    // Valid ids run from 0 to the item count: with 3 items, 0 through 3; negatives fail.
    return id >= rootId && static_cast<std::size_t>(id) <= labels_.size();
}

// The root only says it has a submenu, and only when there are items; an item has only its label.
// An empty name list returns all, and names not held are silently left out.
DBusMenuExporter::Properties DBusMenuExporter::properties(int id, const std::vector<std::string>& names) const {
    Properties all;
    if (id == rootId) {
        if (!labels_.empty()) all.emplace_back("children-display", "submenu");
    } else {
        all.emplace_back("label", labels_[static_cast<std::size_t>(id - 1)]);
    }
    if (names.empty()) return all;
    Properties asked;
    std::copy_if(all.begin(), all.end(), std::back_inserter(asked),
                 [&](const auto& property) { return std::find(names.begin(), names.end(), property.first) != names.end(); });
    return asked;
}

// Writes one `(ia{sv}av)` node; children are variants holding the same structure, written with
// `withChildren` false, so the tree stops one level below the root.
int DBusMenuExporter::appendNode(sd_bus_message* reply, int id, bool withChildren, const std::vector<std::string>& names) const {
    int result = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
    if (result >= 0) result = sd_bus_message_append(reply, "i", id);
    if (result >= 0) result = appendProperties(reply, properties(id, names));
    if (result >= 0) result = sd_bus_message_open_container(reply, 'a', "v");
    // Only the root has children.
    for (int child = 1; withChildren && id == rootId && result >= 0 && child <= static_cast<int>(labels_.size()); ++child) {
        // Each child goes inside its own variant container, opened before and closed after its
        // node.
        result = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
        if (result >= 0) result = appendNode(reply, child, false, names);
        if (result >= 0) result = sd_bus_message_close_container(reply);
    }
    // Closes the children array and then the node structure, in the reverse order of opening.
    if (result >= 0) result = sd_bus_message_close_container(reply);
    if (result >= 0) result = sd_bus_message_close_container(reply);
    return result;
}

// Returns false only for an unknown id; non-click events and clicks on the root are accepted and
// do nothing.
bool DBusMenuExporter::event(int id, const std::string& eventId) {
    if (!knows(id)) return false;
    if (eventId != "clicked" || id == rootId) return true;
    // Not from inside the bus's handler: the action may run a loop of its own (a question).
    dispatch::DispatchQueue::main()->async(
        [menu = menu_, index = static_cast<std::size_t>(id - 1)] { menu.performActionForItemAtIndex(index); });
    return true;
}

// Reads the parent id, the depth and the property names; a depth of 0 sends the parent alone, any
// other depth adds its children.
int DBusMenuExporter::getLayout(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    auto& exporter = *static_cast<DBusMenuExporter*>(userdata);
    int parent = 0;
    int depth = 0;
    std::vector<std::string> names;
    int result = sd_bus_message_read(message, "ii", &parent, &depth);
    if (result >= 0) result = readNames(message, names);
    if (result < 0) return result;
    // Re-reads first so the revision and labels in the reply are current.
    exporter.readMenu();
    // Checked after the re-read, since the item count may just have changed.
    if (!exporter.knows(parent)) return unknownItem(error, parent);
    return replyWith(message, [&](sd_bus_message* reply) {
        // The reply is the revision followed by the parent's node.
        const int appended = sd_bus_message_append(reply, "u", exporter.revision_);
        return appended < 0 ? appended : exporter.appendNode(reply, parent, depth != 0, names);
    });
}

// Answers from the labels of the last read; it does not re-read the menu.
int DBusMenuExporter::getGroupProperties(sd_bus_message* message, void* userdata, sd_bus_error*) {
    const auto& exporter = *static_cast<const DBusMenuExporter*>(userdata);
    std::vector<int> ids;
    std::vector<std::string> names;
    int result = readIds(message, ids);
    if (result >= 0) result = readNames(message, names);
    if (result < 0) return result;
    // No ids asks for every item.
    if (ids.empty()) {
        // Counts up from the root while ids are known: with 2 items this gives 0, 1 and 2.
        for (int id = rootId; exporter.knows(id); ++id) ids.push_back(id);
    }
    return replyWith(message, [&](sd_bus_message* reply) {
        int appended = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
        for (const int id : ids) {
            if (appended < 0) break;
            // Unknown ids are left out of the reply rather than failing the call.
            if (!exporter.knows(id)) continue;
            appended = sd_bus_message_open_container(reply, 'r', "ia{sv}");
            if (appended >= 0) appended = sd_bus_message_append(reply, "i", id);
            if (appended >= 0) appended = appendProperties(reply, exporter.properties(id, names));
            if (appended >= 0) appended = sd_bus_message_close_container(reply);
        }
        return appended < 0 ? appended : sd_bus_message_close_container(reply);
    });
}

// Looks up a single property by name; unknown ids and names the item lacks both return
// invalid-arguments errors.
int DBusMenuExporter::getProperty(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    const auto& exporter = *static_cast<const DBusMenuExporter*>(userdata);
    int id = 0;
    const char* name = nullptr;
    const int result = sd_bus_message_read(message, "is", &id, &name);
    if (result < 0) return result;
    if (!exporter.knows(id)) return unknownItem(error, id);
    const auto found = exporter.properties(id, {name});
    if (found.empty()) return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "Menu item %d has no property %s", id, name);
    // The value is sent as a variant holding a string.
    return sd_bus_reply_method_return(message, "v", "s", found.front().second.c_str());
}

// The event's data and timestamp are skipped; only the id and event name are used.
int DBusMenuExporter::onEvent(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    auto& exporter = *static_cast<DBusMenuExporter*>(userdata);
    int id = 0;
    const char* eventId = nullptr;
    int result = sd_bus_message_read(message, "is", &id, &eventId);
    if (result >= 0) result = sd_bus_message_skip(message, "vu");
    if (result < 0) return result;
    if (!exporter.event(id, eventId)) return unknownItem(error, id);
    return sd_bus_reply_method_return(message, "");
}

// Handles each `(isvu)` entry in turn and replies with the ids that were not known; the loop ends
// when entering the next structure returns 0 at the array's end.
int DBusMenuExporter::onEventGroup(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto& exporter = *static_cast<DBusMenuExporter*>(userdata);
    std::vector<int> unknown;
    int result = sd_bus_message_enter_container(message, 'a', "(isvu)");
    while (result >= 0 && (result = sd_bus_message_enter_container(message, 'r', "isvu")) > 0) {
        int id = 0;
        const char* eventId = nullptr;
        result = sd_bus_message_read(message, "is", &id, &eventId);
        if (result >= 0) result = sd_bus_message_skip(message, "vu");
        if (result >= 0) result = sd_bus_message_exit_container(message);
        if (result >= 0 && !exporter.event(id, eventId)) unknown.push_back(id);
    }
    // Reached with a non-negative result only after every entry was read.
    if (result >= 0) result = sd_bus_message_exit_container(message);
    if (result < 0) return result;
    return replyWith(message, [&](sd_bus_message* reply) { return appendIds(reply, unknown); });
}

// Re-reads the menu and answers whether its labels changed, which tells the caller to fetch the
// layout again.
int DBusMenuExporter::aboutToShow(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    auto& exporter = *static_cast<DBusMenuExporter*>(userdata);
    int id = 0;
    const int result = sd_bus_message_read(message, "i", &id);
    if (result < 0) return result;
    if (!exporter.knows(id)) return unknownItem(error, id);
    // Sent as 0 or 1 for the boolean wire type.
    const int changed = exporter.readMenu() ? 1 : 0;
    return sd_bus_reply_method_return(message, "b", changed);
}

// Splits the asked ids into known and unknown; the reply is two arrays, the ids needing an update
// and the unknown ones.
int DBusMenuExporter::aboutToShowGroup(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto& exporter = *static_cast<DBusMenuExporter*>(userdata);
    std::vector<int> ids;
    const int result = readIds(message, ids);
    if (result < 0) return result;
    std::vector<int> unknown;
    std::erase_if(ids, [&](int id) {
        if (exporter.knows(id)) return false;
        unknown.push_back(id);
        return true;
    });
    // Every item asked about is out of date once the menu has changed.
    if (!exporter.readMenu()) ids.clear();
    return replyWith(message, [&](sd_bus_message* reply) {
        const int appended = appendIds(reply, ids);
        return appended < 0 ? appended : appendIds(reply, unknown);
    });
}

// Serves the four menu-wide constant properties; any other name gives `-ENOENT`.
int DBusMenuExporter::menuProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                                   sd_bus_error*) {
    const std::string name = property;
    if (name == "Version") return sd_bus_message_append(reply, "u", version);
    if (name == "TextDirection") return sd_bus_message_append(reply, "s", "ltr");
    if (name == "Status") return sd_bus_message_append(reply, "s", "normal");
    // A count of 0 appends an empty string array.
    if (name == "IconThemePath") return sd_bus_message_append(reply, "as", 0);
    return -ENOENT;
}

}  // namespace platform::display

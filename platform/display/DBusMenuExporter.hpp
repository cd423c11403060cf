#pragma once

#include "platform/ui/Menu.hpp"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::display {

// A menu of the application served as `com.canonical.dbusmenu` on a bus, for hosts that draw a
// status item's menu themselves (a StatusNotifierItem names it by its `Menu` property): a root
// (id 0) whose children are the menu's items, ids 1, 2, … in order, labelled with their titles.
// The menu is read through `read` when a host asks for the layout or is about to show it, and on
// `refresh`; a menu that reads otherwise than the one served last gets the next revision, and
// hosts hear LayoutUpdated. A host's "clicked" on an item sends that item's action on the main
// queue, as choosing it in the menu does. Main thread only.
class DBusMenuExporter {
public:
    static constexpr const char* interfaceName = "com.canonical.dbusmenu";
    // The protocol's version this serves.
    static constexpr std::uint32_t version = 3;
    using MenuReader = std::function<ui::Menu()>;

    // Serves the menu at `objectPath` on `bus`, which must outlive this.
    DBusMenuExporter(sd_bus* bus, std::string objectPath, MenuReader read);
    ~DBusMenuExporter();
    DBusMenuExporter(const DBusMenuExporter&) = delete;
    DBusMenuExporter& operator=(const DBusMenuExporter&) = delete;

    const std::string& objectPath() const { return objectPath_; }
    // Reads the menu again; hosts hear of a change.
    void refresh();

private:
    using Properties = std::vector<std::pair<std::string, std::string>>;

    // Reads the menu; true when it changed, which is then announced.
    bool readMenu();
    bool knows(int id) const;
    // The properties of the item `id` (the root for 0) among `names` (all when empty), leaving
    // out those at their default values.
    Properties properties(int id, const std::vector<std::string>& names) const;
    int appendNode(sd_bus_message* reply, int id, bool withChildren, const std::vector<std::string>& names) const;
    // Handles the event `eventId` on the item `id`; false for an item it does not know.
    bool event(int id, const std::string& eventId);

    static int getLayout(sd_bus_message* message, void* userdata, sd_bus_error* error);
    static int getGroupProperties(sd_bus_message* message, void* userdata, sd_bus_error* error);
    static int getProperty(sd_bus_message* message, void* userdata, sd_bus_error* error);
    static int onEvent(sd_bus_message* message, void* userdata, sd_bus_error* error);
    static int onEventGroup(sd_bus_message* message, void* userdata, sd_bus_error* error);
    static int aboutToShow(sd_bus_message* message, void* userdata, sd_bus_error* error);
    static int aboutToShowGroup(sd_bus_message* message, void* userdata, sd_bus_error* error);
    static int menuProperty(sd_bus* bus, const char* path, const char* interface, const char* property, sd_bus_message* reply,
                            void* userdata, sd_bus_error* error);
    static const sd_bus_vtable vtable_[];

    sd_bus* bus_;
    std::string objectPath_;
    MenuReader read_;
    sd_bus_slot* slot_ = nullptr;
    ui::Menu menu_;
    // The titles as served, one per item.
    std::vector<std::string> labels_;
    std::uint32_t revision_ = 0;
};

}  // namespace platform::display

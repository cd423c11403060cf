#pragma once

#include "platform/ui/SavePanel.hpp"

#include <filesystem>
#include <functional>
#include <memory>

namespace platform::display {

// The save panel drawn by the layer where the desktop offers no file chooser: the name, the
// folder, Cancel and Save. Saving over an existing file asks first; a folder that does not exist
// is refused with an alert. The panel's own drivers (`ok`, `cancel`) end it.
class SavePanelPresenter {
public:
    static constexpr double fieldHeight = 24;

    // Gives a save panel about to be shown its controls, once.
    static void furnish(const std::shared_ptr<ui::SavePanel>& panel);
    // Where a save panel starts: the desktop folder when there is one, else the home folder.
    static std::filesystem::path startingFolder();
    // What the person's Save means for `folder` and `name`: `save` runs with the path to save to,
    // at once or once the person agreed to replace an existing file. A folder that does not
    // exist is refused. The questions are sheets on the panel.
    static void confirmPath(const std::shared_ptr<ui::SavePanel>& panel, const std::filesystem::path& folder,
                            const std::string& name, std::function<void(const std::filesystem::path&)> save);
};

}  // namespace platform::display

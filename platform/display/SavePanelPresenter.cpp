/*
 * Builds the layer-drawn save panel's controls and checks the chosen path. `furnish` lays out two
 * label-and-entry rows above Cancel and Save. It registers handlers on the panel under the
 * selectors the buttons send to it. Save goes through `confirmPath`, which either runs the save
 * callback or shows an alert sheet; only that callback ends the panel, with `ok`.
 */
#include "platform/display/SavePanelPresenter.hpp"

#include "platform/ui/Alert.hpp"
#include "platform/ui/Appearance.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/View.hpp"

#include <cstdlib>

namespace platform::display {

namespace {
// The buttons send these selectors to the panel, and `furnish` registers its handlers under the
// same strings.
const ui::Selector saveAction = "savePanelSave:";
const ui::Selector cancelAction = "savePanelCancel:";
constexpr double margin = 20;
constexpr double labelWidth = 70;
constexpr double buttonWidth = 90;
constexpr double buttonHeight = 32;
constexpr double fieldGap = 12;
// Between the last field and the buttons.
constexpr double buttonGap = 20;

constexpr double textSize = 13;

// Labels, fields and buttons in the application's face and text colour.
std::shared_ptr<ui::TextField> textField(ui::Rect frame, const std::string& text) {
    auto field = std::make_shared<ui::TextField>(frame);
    field->setFont(ui::Appearance::current().font(textSize));
    field->setTextColor(ui::Appearance::current().textColor);
    field->setStringValue(text);
    return field;
}

std::shared_ptr<ui::TextField> label(const std::string& text, ui::Rect frame) {
    auto field = textField(frame, text);
    field->setEditable(false);
    field->setSelectable(false);
    return field;
}

// A field a person types in, boxed so that it reads as one.
std::shared_ptr<ui::TextField> entry(ui::Rect frame, const std::string& text) {
    auto field = textField(frame, text);
    field->setBezeled(true);
    return field;
}

std::shared_ptr<ui::Button> button(const std::string& title, ui::Rect frame, const ui::Selector& action,
                                   const std::shared_ptr<ui::Responder>& target) {
    auto made = std::make_shared<ui::Button>(frame);
    const ui::Appearance& look = ui::Appearance::current();
    made->setAttributedTitle(ui::AttributedString(title, {look.font(textSize), look.textColor, std::nullopt, std::nullopt}));
    made->setAction(action);
    made->setTarget(target);
    made->setWantsLayer(true);
    made->layer()->cornerRadius = 6;
    made->layer()->borderWidth = 1;
    made->layer()->borderColor = ui::Color::systemGray();
    return made;
}

}  // namespace

std::filesystem::path SavePanelPresenter::startingFolder() {
    const char* home = std::getenv("HOME");
    // An unset HOME falls back to the root folder.
    const std::filesystem::path base = home != nullptr ? home : "/";
    std::error_code error;
    // The `error_code` overload returns false instead of throwing, so an unreadable Desktop falls
    // back to the base folder.
    return std::filesystem::is_directory(base / "Desktop", error) ? base / "Desktop" : base;
}

void SavePanelPresenter::confirmPath(const std::shared_ptr<ui::SavePanel>& panel, const std::filesystem::path& folder,
                                     const std::string& name, std::function<void(const std::filesystem::path&)> save) {
    std::error_code error;
    // A folder that cannot be checked also counts as missing. The alert returns without calling
    // `save`, so the panel stays open.
    if (!std::filesystem::is_directory(folder, error)) {
        const auto alert = std::make_shared<ui::Alert>();
        alert->setMessageText("The folder \u201c" + folder.string() + "\u201d does not exist.");
        alert->setInformativeText("Choose another folder.");
        alert->addButton("OK");
        alert->beginSheetModal(*panel, nullptr);
        return;
    }
    // The existence check and the question use the name the panel returns, not the typed one.
    const std::string finalName = panel->nameWithAllowedType(name);
    const auto path = folder / finalName;
    // An error while checking counts as no file, so the save goes ahead unasked.
    if (!std::filesystem::exists(path, error)) {
        save(path);
        return;
    }
    const auto alert = std::make_shared<ui::Alert>();
    alert->setMessageText("\u201c" + finalName + "\u201d already exists. Do you want to replace it?");
    alert->setInformativeText("A file with the same name already exists in \u201c" + folder.filename().string() +
                              "\u201d. Replacing it will overwrite its current contents.");
    alert->addButton("Replace");
    alert->addButton("Cancel");
    // Replace is the first button added, so only it runs `save`; Cancel just closes the sheet.
    alert->beginSheetModal(*panel, [path, save = std::move(save)](ui::ModalResponse response) {
        if (response == ui::ModalResponse::alertFirstButtonReturn) save(path);
    });
}

void SavePanelPresenter::furnish(const std::shared_ptr<ui::SavePanel>& panel) {
    // A panel that already has a content view was furnished, so a second call adds no duplicate
    // controls.
    if (panel->contentView()) return;
    // As high as the fields and buttons need, its top edge where it was (a sheet hangs from it).
    const double height = 2 * margin + 2 * fieldHeight + fieldGap + buttonGap + buttonHeight;
    panel->setFrame({panel->frame().minX(), panel->frame().maxY() - height, panel->frame().width(), height});
    const ui::Rect frame = panel->frame();
    const double width = frame.width();
    auto content = std::make_shared<ui::View>();
    panel->setContentView(content);
    // For a panel 400 wide, the field is 400 − 40 − 70 = 290.
    const double fieldWidth = width - 2 * margin - labelWidth;
    // Rows count up from the bottom. With height 152 the first row is at 108 and the second at 72.
    // The buttons' tops are at 20 + 32 = 52, which leaves `buttonGap` (20) below the second row.
    double top = frame.height() - margin - fieldHeight;
    content->addSubview(label("Save As:", {margin, top, labelWidth, fieldHeight}));
    auto name = entry(ui::Rect(margin + labelWidth, top, fieldWidth, fieldHeight), panel->nameFieldStringValue());
    content->addSubview(name);
    top -= fieldHeight + fieldGap;
    content->addSubview(label("Where:", {margin, top, labelWidth, fieldHeight}));
    auto folder = entry(ui::Rect(margin + labelWidth, top, fieldWidth, fieldHeight), startingFolder().string());
    content->addSubview(folder);
    // Tab moves back and forth between the two fields.
    name->setNextKeyView(folder);
    folder->setNextKeyView(name);
    panel->setInitialFirstResponder(name);
    // The panel is usually on screen already (the controls come with its first X window).
    panel->makeFirstResponder(name);

    // The handlers are stored on the panel, so they hold it weakly and do nothing once it is gone.
    const std::weak_ptr<ui::SavePanel> weakPanel = panel;
    panel->setActionHandler(saveAction, [weakPanel, name, folder](ui::Object*) {
        const auto shown = weakPanel.lock();
        // An empty name does nothing. The folder text is taken as a path as typed.
        if (!shown || name->stringValue().empty()) return;
        confirmPath(shown, folder->stringValue(), name->stringValue(), [weakPanel](const std::filesystem::path& path) {
            if (const auto panel = weakPanel.lock()) panel->ok(path.string());
        });
    });
    panel->setActionHandler(cancelAction, [weakPanel](ui::Object*) {
        if (const auto shown = weakPanel.lock()) shown->cancel();
    });
    // The buttons target the panel, which runs the handlers registered above for their selectors.
    const auto target = std::static_pointer_cast<ui::Responder>(panel);
    // Return saves and Escape cancels, as in every dialog.
    auto save = button("Save", {width - margin - buttonWidth, margin, buttonWidth, buttonHeight}, saveAction, target);
    save->setKeyEquivalent("\r");
    // The accent border marks Save as the button Return presses.
    save->layer()->borderColor = ui::Color::controlAccent();
    auto cancel =
        button("Cancel", {width - margin - 2 * buttonWidth - 12, margin, buttonWidth, buttonHeight}, cancelAction, target);
    cancel->setKeyEquivalent("\x1b");
    content->addSubview(save);
    content->addSubview(cancel);
}

}  // namespace platform::display

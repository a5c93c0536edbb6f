#pragma once

// Resource modules: strings, menus, accelerator tables, bitmaps, cursors and
// icons found by type and number.
//
// The program's own module (English) is compiled into the executable. A
// language module is a separate data file beside the executable: a Qt binary
// resource file inside a checked envelope (see tools/packmodule.cpp), with
// a folder per language ("en", "ko"). A lookup takes the folder of the
// language asked for and, for resources a language does not carry (pictures
// without words, accelerators), the module's own "en" folder. Nothing is ever
// taken from another module.

#include "resources/Locale.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QKeySequence>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace platform {

struct MenuItem {
    unsigned id = 0; // 0 with separator set
    QString text;    // "&" marks the mnemonic, "\t" precedes the shortcut shown
    bool separator = false;
};

struct MenuPopup {
    QString text;
    QList<MenuItem> items;
};

using MenuResource = QList<MenuPopup>;

struct Accelerator {
    QKeySequence key; // one key with its exact modifiers
    unsigned command = 0;
};

using AcceleratorTable = QList<Accelerator>;

// One control of a dialog template. Positions and sizes are dialog units.
struct DialogControl {
    int id = -1;         // -1 for a static control without a number
    QString key;         // names a static without a number for translations
    QString kind;        // group, frame, label, picture, edit, button, radio, check, list, combo, slider, tab
    QString text;
    QRect rect;
    QStringList styles;  // default, center, right, number, readonly, hidden, group
    QStringList items;   // the initial items of a combo box
};

// A dialog template: caption, size in dialog units, font and controls in tab
// order.
struct DialogResource {
    QString caption;
    QSize size;
    QString fontFace;
    int fontPoints = 9;
    QList<DialogControl> controls;
};

struct CursorResource {
    QImage image;
    QPoint hotSpot;
};

// The scale of the drawings for a screen of this device pixel ratio: the
// smallest of 1, 2 and 3 at least as fine as the screen (a fractional ratio
// shows the next finer drawing scaled down).
int pictureScale(qreal devicePixelRatio);

class ResourceModule {
public:
    // The program's own resources.
    static const ResourceModule& program();

    // Loads the language module at `path`. Returns null, with nothing loaded,
    // when the file is missing, larger than any module can be, damaged
    // (truncated, altered) or not a module of this program.
    static std::unique_ptr<ResourceModule> loadFile(const QString& path);

    ~ResourceModule();
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

    // The languages the module carries, as folder names ("en", "ko").
    QStringList languages() const { return languages_; }

    // An empty string when the id is not in the table.
    QString string(unsigned id, LCID lang) const;
    std::optional<MenuResource> menu(unsigned id, LCID lang) const;
    std::optional<AcceleratorTable> accelerators(unsigned id, LCID lang) const;
    // The bitmap drawn at `scale` pixels per unit (1, 2 or 3: files
    // "<id>.png", "2x/<id>.png", "3x/<id>.png"), its device pixel ratio the
    // scale; the 1× drawing where the module has none at that scale. A null
    // image when the bitmap is missing or cannot be decoded.
    QImage bitmap(unsigned id, LCID lang, int scale = 1) const;
    // The same for a cursor; its hot spot is in units.
    std::optional<CursorResource> cursor(unsigned id, LCID lang, int scale = 1) const;
    // The layout comes from the module's English template; a language
    // folder translates its caption, texts and items.
    std::optional<DialogResource> dialog(unsigned id, LCID lang) const;
    // The images of an icon, largest first; empty when missing.
    QList<QImage> icon(unsigned id, LCID lang) const;

    // The largest file accepted as a language module.
    static constexpr std::size_t kMaxModuleBytes = 64 * 1024 * 1024;

private:
    ResourceModule(QString root, QByteArray image);
    bool readStringTables();
    // The resource path of `relative` for `lang`, or empty when no folder of
    // the module holds it.
    QString find(const QString& relative, LCID lang) const;
    QString folderFor(LCID lang) const;
    QImage scaledImage(const QString& folder, unsigned id, LCID lang, int scale) const;

    QString root_;     // resource path root, ":/program" or ":/module-<n>"
    QByteArray image_; // the registered resource data of a loaded module
    QStringList languages_;
    QHash<QString, QHash<unsigned, QString>> strings_; // by language folder
};

// The module every later lookup goes to; the program's own until a language
// module is made current. The module must outlive its use.
void setResourceModule(const ResourceModule* module);
const ResourceModule& resourceModule();

// Loaded from the current module in the thread locale's language.
QString loadString(unsigned id);

} // namespace platform

/* Test only. Reports what the shell shows (windows, the top bar, the indicators and their
 * menus) as JSON on org.gnome.Shell at /com/corvane/E2EProbe, so a test can read geometry
 * without the shell's unsafe mode. */
const { Gio, GLib, Meta, Shell } = imports.gi;
const Main = imports.ui.main;
const PopupMenu = imports.ui.popupMenu;

const probeXml = `<node>
  <interface name="com.corvane.E2EProbe">
    <method name="State"><arg type="s" direction="out"/></method>
    <method name="HideOverview"/>
  </interface>
</node>`;

function box(actor) {
    if (!actor || !actor.mapped)
        return null;
    const [x, y] = actor.get_transformed_position();
    const [width, height] = actor.get_transformed_size();
    return { x: Math.round(x), y: Math.round(y), width: Math.round(width), height: Math.round(height) };
}

function rect(r) {
    return { x: r.x, y: r.y, width: r.width, height: r.height };
}

function menuItems(menu) {
    return menu._getMenuItems().map(item => {
        const entry = {
            label: item.label ? item.label.text : '',
            sensitive: item.sensitive !== undefined ? item.sensitive : item.reactive,
            separator: item instanceof PopupMenu.PopupSeparatorMenuItem,
            checked: item._ornament === PopupMenu.Ornament.CHECK,
            visible: item.visible,
            box: box(item),
        };
        if (item instanceof PopupMenu.PopupSubMenuMenuItem) {
            entry.submenu = true;
            entry.open = item.menu.isOpen;
            entry.items = item.menu.isOpen ? menuItems(item.menu) : [];
        }
        return entry;
    });
}

function indicators() {
    return Object.entries(Main.panel.statusArea)
        .filter(([id, button]) => button && id.startsWith('appindicator-'))
        .map(([id, button]) => {
            const icon = button.get_icon ? button.get_icon() : button._icon;
            return {
                id,
                name: button.accessible_name || '',
                visible: button.visible && button.mapped,
                box: box(button),
                icon: box(icon),
                iconLoaded: !!(icon && icon.gicon),
                iconSource: icon && icon.gicon ? String(icon.gicon.to_string()) : '',
                iconOpacity: icon ? icon.opacity : 0,
                menuOpen: !!(button.menu && button.menu.isOpen),
                menuBox: button.menu && button.menu.isOpen ? box(button.menu.actor) : null,
                items: button.menu && button.menu.isOpen ? menuItems(button.menu) : [],
            };
        });
}

function windows() {
    // What Alt+Tab offers: the shell's switcher leaves out skip-taskbar windows itself.
    const tabList = global.display.get_tab_list(Meta.TabList.NORMAL_ALL, null)
        .filter(w => !w.skip_taskbar);
    return global.get_window_actors().map(actor => {
        const w = actor.meta_window;
        return {
            title: w.get_title() || '',
            wmClass: w.get_wm_class() || '',
            appId: w.get_gtk_application_id() || w.get_sandboxed_app_id() || '',
            pid: w.get_pid(),
            clientType: w.get_client_type() === Meta.WindowClientType.WAYLAND ? 'wayland' : 'x11',
            type: w.get_window_type(),
            overrideRedirect: w.is_override_redirect(),
            frame: rect(w.get_frame_rect()),
            buffer: rect(w.get_buffer_rect()),
            decorated: w.decorated,
            skipTaskbar: w.is_skip_taskbar(),
            inTabList: tabList.includes(w),
            focused: w.has_focus(),
            visible: actor.visible && actor.mapped && !w.minimized,
        };
    });
}

class Probe {
    State() {
        const monitor = Main.layoutManager.primaryMonitor;
        return JSON.stringify({
            display: GLib.getenv('DISPLAY') || '',
            xauthority: GLib.getenv('XAUTHORITY') || '',
            waylandDisplay: GLib.getenv('WAYLAND_DISPLAY') || '',
            monitor: monitor ? rect(monitor) : null,
            monitors: Main.layoutManager.monitors.map(rect),
            bar: box(Main.panel),
            rightBox: box(Main.panel._rightBox),
            clock: box(Main.panel.statusArea.dateMenu),
            startingUp: Main.layoutManager._startingUp,
            overview: Main.overview.visible || Main.overview.animationInProgress,
            indicators: indicators(),
            windows: windows(),
        });
    }

    HideOverview() {
        Main.overview.hide();
    }
}

class Extension {
    enable() {
        this._dbus = Gio.DBusExportedObject.wrapJSObject(probeXml, new Probe());
        this._dbus.export(Gio.DBus.session, '/com/corvane/E2EProbe');
    }

    disable() {
        this._dbus.unexport();
        this._dbus = null;
    }
}

function init() {
    return new Extension();
}

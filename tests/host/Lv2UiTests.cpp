#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// Last: X11's macros would clash with names above.
#include "tests/common/WindowManagerAtoms.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

// The bundles' X11 UI in a small host of ours on lilv and Xlib, as hosts embed
// it: in a window of the host's, on the plug-in's instance, driven by the
// host's idle calls. A click on the editor's Bypass reaches the host as the
// value of the Bypass port, between touch begin and end.
namespace
{

struct Product
{
    std::string name;
    std::string uri;
    // Where Bypass is, as a fraction of the editor's width and height.
    float bypassX;
    float bypassY;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const Product& product, std::ostream* out)
{
    *out << product.name;
}

const std::vector<Product> products{{"Ruvex", ZELFX_RUVEX_LV2_URI, 347.0f / 616.0f, 0.876f},
                                    {"Pelamo", ZELFX_PELAMO_LV2_URI, 207.0f / 570.0f, 0.876f}};

// The "UI Scale" choices tested: 50 %, 100 % and 200 %.
const std::vector<int> scaleChoices{0, 2, 6};

struct Write
{
    uint32_t port;
    float value;
};

struct Touch
{
    uint32_t port;
    bool grabbed;
};

// GoogleTest builds a new fixture object for each test, so the recorded vectors start empty. The C
// callbacks receive `this` as their handle, which lets them be lambdas without captures.
class Lv2UiTest : public ::testing::TestWithParam<std::tuple<Product, int>>
{
public:
    Display* display = XOpenDisplay(nullptr);
    LilvWorld* world = lilv_world_new();
    std::vector<std::string> uris;
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle handle, const char* uri)
                     { return static_cast<Lv2UiTest*>(handle)->number(uri); }};
    // Given to both the plug-in and its UI, so a URI has the same number on either side.
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    // One slot per port, indexed by port number. The instance keeps addresses into this vector, so
    // it must not be resized once the ports are connected.
    std::vector<float> controls;
    // Buffers for ports 0 to 4; their 64 samples must cover the frame count passed to
    // lilv_instance_run.
    std::vector<std::vector<float>> audio =
        std::vector<std::vector<float>>(5, std::vector<float>(64));
    std::vector<Write> writes;
    std::vector<Touch> touches;
    std::vector<std::pair<int, int>> sizes;

    void SetUp() override
    {
        // A failed assertion here skips the test body, but TearDown still runs, hence its null
        // checks.
        ASSERT_NE(display, nullptr) << "no X display";
        createWindowManagerAtoms();
        lilv_world_load_all(world);
        LilvNode* uri = lilv_new_uri(world, std::get<0>(GetParam()).uri.c_str());
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        ASSERT_NE(plugin, nullptr);
        const LV2_Feature* const features[]{&mapFeature, nullptr};
        instance = lilv_plugin_instantiate(plugin, 48000.0, features);
        ASSERT_NE(instance, nullptr);
        const uint32_t count = lilv_plugin_get_num_ports(plugin);
        controls.assign(count, 0.0f);
        // Fills in the defaults; the null arguments skip the minimum and maximum values.
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, controls.data());
        for (uint32_t i = 0; i < count; ++i)
            lilv_instance_connect_port(instance, i,
                                       i < audio.size() ? audio[i].data() : &controls[i]);
        // The port takes the choice's index, not a normalised value: 200 % is 6.0.
        controls[port("UI_Scale")] = float(std::get<1>(GetParam()));
        lilv_instance_activate(instance);
        // One block lets the plug-in read its control ports before the UI opens and asks for a
        // size.
        lilv_instance_run(instance, 64);
    }

    void TearDown() override
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
        lilv_world_free(world);
        if (display != nullptr)
            XCloseDisplay(display);
    }

    // Numbers are positions plus one, because LV2 reserves 0 for "no URID". The first URI gets 1,
    // the second 2, and asking for the first again returns 1.
    LV2_URID number(const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }

    // An unknown symbol fails the test and yields 0. Port 0 is connected to an audio buffer, so a
    // value then stored in controls[0] reaches nothing.
    uint32_t port(const char* symbol) const
    {
        LilvNode* node = lilv_new_string(world, symbol);
        const LilvPort* found = lilv_plugin_get_port_by_symbol(plugin, node);
        lilv_node_free(node);
        EXPECT_NE(found, nullptr) << symbol;
        return found != nullptr ? lilv_port_get_index(plugin, found) : 0;
    }

    // Whether `window` is one of the windows under the pointer, from the
    // top-level one down.
    bool pointerIsOver(Window window) const
    {
        Window under = DefaultRootWindow(display);
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int buttons = 0;
        // Each round steps into the child that holds the pointer, so a window covered by another
        // at that spot is not found. The walk ends at a window with no child there.
        while (XQueryPointer(display, under, &root, &child, &rootX, &rootY, &x, &y, &buttons) &&
               child != 0)
        {
            if (child == window)
                return true;
            under = child;
        }
        return false;
    }

    // The idle calls a host makes, until `done` or for at most ten seconds.
    static bool idleUntil(const LV2UI_Idle_Interface& idle, LV2UI_Handle ui,
                          const std::function<bool()>& done)
    {
        for (int i = 0; i < 1000 && !done(); ++i)
        {
            idle.idle(ui);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Asked once more so that the effect of the last idle call counts. `done` may therefore
        // run again after it has returned true.
        return done();
    }
};

// The UI opens at the size its scale asks for and reports it; a click on
// Bypass writes the port's new value between touch begin and end.
TEST_P(Lv2UiTest, EditorEditReachesTheHost)
{
    // Owned by a smart pointer because a failing ASSERT returns from the test early.
    const std::unique_ptr<LilvUIs, decltype(&lilv_uis_free)> uis{lilv_plugin_get_uis(plugin),
                                                                 &lilv_uis_free};
    ASSERT_EQ(lilv_uis_size(uis.get()), 1u);
    const LilvUI* ui = lilv_uis_get(uis.get(), lilv_uis_begin(uis.get()));
    LilvNode* x11 = lilv_new_uri(world, LV2_UI__X11UI);
    EXPECT_TRUE(lilv_ui_is_a(ui, x11));
    lilv_node_free(x11);
    char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
    char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(ui)), nullptr);
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a later call.
    void* library = dlopen(binary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Entry = const LV2UI_Descriptor* (*)(uint32_t);
    const auto entry = reinterpret_cast<Entry>(dlsym(library, "lv2ui_descriptor"));
    ASSERT_NE(entry, nullptr);
    const LV2UI_Descriptor* descriptor = entry(0);
    ASSERT_NE(descriptor, nullptr);

    const Window root = DefaultRootWindow(display);
    // Large enough for the biggest editor, Ruvex at 200 %: 1200 by 534.
    const Window parent = XCreateSimpleWindow(display, root, 0, 0, 1200, 600, 0, 0, 0);
    XMapWindow(display, parent);
    // Xlib buffers requests; the window must exist on the server before another connection can use
    // its ID.
    XSync(display, False);
    LV2UI_Resize resize{this, [](LV2UI_Feature_Handle handle, int width, int height)
                        {
                            static_cast<Lv2UiTest*>(handle)->sizes.emplace_back(width, height);
                            return 0;
                        }};
    LV2UI_Touch touch{this, [](LV2UI_Feature_Handle handle, uint32_t index, bool grabbed) {
                          static_cast<Lv2UiTest*>(handle)->touches.push_back({index, grabbed});
                      }};
    // The feature's data is the window ID itself, cast to a pointer, not the address of a variable
    // holding it.
    const LV2_Feature parentFeature{LV2_UI__parent,
                                    reinterpret_cast<void*>(static_cast<uintptr_t>(parent))};
    const LV2_Feature instanceFeature{"http://lv2plug.in/ns/ext/instance-access",
                                      lilv_instance_get_handle(instance)};
    const LV2_Feature resizeFeature{LV2_UI__resize, &resize};
    const LV2_Feature touchFeature{LV2_UI__touch, &touch};
    const LV2_Feature* const features[]{&mapFeature,    &parentFeature, &instanceFeature,
                                        &resizeFeature, &touchFeature,  nullptr};
    // Protocol 0 means a plain float for a control port; anything else is ignored.
    const LV2UI_Write_Function write = [](LV2UI_Controller controller, uint32_t index,
                                          uint32_t size, uint32_t protocol, const void* buffer)
    {
        if (size == sizeof(float) && protocol == 0)
            static_cast<Lv2UiTest*>(const_cast<void*>(controller))
                ->writes.push_back({index, *static_cast<const float*>(buffer)});
    };
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle handle =
        descriptor->instantiate(descriptor, lilv_node_as_uri(lilv_plugin_get_uri(plugin)), bundle,
                                write, this, &widget, features);
    ASSERT_NE(handle, nullptr);
    const auto* idle =
        static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);

    const float scale =
        std::get<1>(GetParam()) == 0 ? 0.5f : (std::get<1>(GetParam()) == 2 ? 1.0f : 2.0f);
    // No idle call has been made yet, so the UI must already have reported its size while being
    // set up.
    ASSERT_FALSE(sizes.empty());
    const auto [width, height] = sizes.back();
    // 267 is the height at 100 %, so 133.5, 267 and 534 are expected; the tolerance absorbs
    // rounding to whole pixels.
    EXPECT_NEAR(height, 267.0f * scale, 2.0f);

    const auto window = static_cast<Window>(reinterpret_cast<uintptr_t>(widget));
    XWindowAttributes attributes{};
    // IsViewable means the window and all its ancestors are mapped; before that, the pointer
    // cannot be over it.
    ASSERT_TRUE(idleUntil(*idle, handle,
                          [&]
                          {
                              XGetWindowAttributes(display, window, &attributes);
                              return attributes.map_state == IsViewable;
                          }));
    const Product& product = std::get<0>(GetParam());
    int x = 0, y = 0;
    Window child = 0;
    // XTest takes screen coordinates, so the point inside the editor is translated to the root
    // window.
    XTranslateCoordinates(display, window, root, int(product.bypassX * float(width)),
                          int(product.bypassY * float(height)), &x, &y, &child);
    // Other programs' windows on the display may lie over the host's: the
    // click waits until the pointer is over the editor.
    ASSERT_TRUE(idleUntil(*idle, handle,
                          [&]
                          {
                              XRaiseWindow(display, parent);
                              XTestFakeMotionEvent(display, -1, x, y, 0);
                              XSync(display, False);
                              return pointerIsOver(window);
                          }));
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    // The wait below makes no Xlib call on this connection, so without a flush the click could
    // stay in the buffer.
    XFlush(display);
    const uint32_t bypass = port("Bypass");
    EXPECT_TRUE(idleUntil(*idle, handle, [&] { return !writes.empty() && touches.size() >= 2; }));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].port, bypass);
    EXPECT_EQ(writes[0].value, 1.0f);
    ASSERT_EQ(touches.size(), 2u);
    EXPECT_EQ(touches[0].port, bypass);
    EXPECT_TRUE(touches[0].grabbed);
    EXPECT_EQ(touches[1].port, bypass);
    EXPECT_FALSE(touches[1].grabbed);

    // The host's own change of "UI Scale" reaches the editor, which reports
    // its new size.
    const size_t reported = sizes.size();
    // Picks a scale other than the current one, so a resize is due in each case: 100 % goes to 200
    // %, while 50 % and 200 % go to 100 %.
    controls[port("UI_Scale")] = std::get<1>(GetParam()) == 2 ? 6.0f : 2.0f;
    lilv_instance_run(instance, 64);
    // The test never calls port_event, so the editor has to learn of the change through the
    // plug-in instance.
    EXPECT_TRUE(idleUntil(*idle, handle, [&] { return sizes.size() > reported; }));
    if (sizes.size() > reported)
    {
        EXPECT_NEAR(sizes.back().second, 267.0f * (std::get<1>(GetParam()) == 2 ? 2.0f : 1.0f),
                    2.0f);
    }

    // The order matters: the UI goes while its parent window exists, and the library is closed
    // last because cleanup runs code inside it.
    descriptor->cleanup(handle);
    XDestroyWindow(display, parent);
    XSync(display, False);
    dlclose(library);
    lilv_free(binary);
    lilv_free(bundle);
}

// Two products times three scales give six tests, with names such as Ruvex_0 and Pelamo_6.
INSTANTIATE_TEST_SUITE_P(
    Products, Lv2UiTest,
    ::testing::Combine(::testing::ValuesIn(products), ::testing::ValuesIn(scaleChoices)),
    [](const auto& info)
    { return std::get<0>(info.param).name + "_" + std::to_string(std::get<1>(info.param)); });

} // namespace

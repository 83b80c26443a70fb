// A library for the image header tests to load: one exported function to find it by.
extern "C" int orn_image_fixture(int value) { return value + 1; }

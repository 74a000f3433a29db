#pragma once

#include "Platform/WebView.h"

typedef struct _GdkTexture GdkTexture;

namespace ombrel::platform::gtk {

/// A still image of a page, held as a GDK texture.
class GtkWebViewImage final : public WebViewImage {
public:
    explicit GtkWebViewImage(GdkTexture* texture);  // takes the reference
    ~GtkWebViewImage() override;
    GtkWebViewImage(const GtkWebViewImage&) = delete;
    GtkWebViewImage& operator=(const GtkWebViewImage&) = delete;

    int width() const override;
    int height() const override;
    std::string pngData() const override;
    JpegEncoder jpegEncoder(int quality) const override;
    PngEncoder pngEncoder() const override;
    GdkTexture* texture() const { return texture_; }

private:
    GdkTexture* texture_;
};

}  // namespace ombrel::platform::gtk

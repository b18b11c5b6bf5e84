#pragma once

#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

namespace ZelFx
{

// In-place forward DFT of n points, n a power of two, without scaling. Used
// only while designing filters, so it may allocate its twiddle table.
template <typename T> void fft_radix2(std::complex<T>* data, size_t n)
{
    if (n < 2)
        return;

    const T minusTwoPi = T(-6.283185307179586);
    std::vector<std::complex<T>> twiddles(n / 2);
    for (size_t k = 0; k < n / 2; ++k)
    {
        const T angle = minusTwoPi * T(k) / T(n);
        twiddles[k] = {std::cos(angle), std::sin(angle)};
    }

    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }

    for (size_t span = 2; span <= n; span <<= 1)
    {
        const size_t half = span / 2;
        const size_t stride = n / span;
        for (size_t block = 0; block < n; block += span)
            for (size_t m = 0; m < half; ++m)
            {
                std::complex<T>& top = data[block + m];
                std::complex<T>& bottom = data[block + m + half];
                const std::complex<T> p = twiddles[m * stride] * bottom;
                bottom = top - p;
                top = top + p;
            }
    }
}

} // namespace ZelFx

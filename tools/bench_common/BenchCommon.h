// What the benchmark tools share: a steady clock read in milliseconds, quantiles of a series of
// timings, and the images of a folder in name order.
#pragma once

#include <chrono>
#include <string>
#include <vector>

using BenchClock = std::chrono::steady_clock;

// Milliseconds from start to now.
double msSince(BenchClock::time_point start);

// The value below which the fraction q of the series lies (the element of rank q * n, so the
// 0.5 quantile of an even series is its upper middle); 0 for an empty series.
double quantile(std::vector<double> v, double q);
double median(const std::vector<double>& v);

// True for names ending in .jpg, .jpeg, .png or .bmp, in any case.
bool isImageName(const std::string& name);
bool isDirectory(const std::string& path);

// "folder/name" for every image of the folder, sorted; empty when it cannot be read.
std::vector<std::string> imagesInFolder(const std::string& folder);

// The threads that share one piece of work.
#pragma once

#include <exception>
#include <functional>

// Runs work(i) for i from 0 to count - 1, each on a thread of its own but
// the last, which runs on the calling thread. Fewer threads than asked for
// (the system refuses to start one, or its stack) only mean less parallel
// work: the work(i) of a thread not started is not run, and the workers
// take their work from a shared counter or queue. Every thread started is
// joined on every way out, and its stack is the system's again once
// RunWorkers returns. An exception that leaves work(i) is
// raised again once all have ended, the one of the lowest i: Exception and
// std::bad_alloc as they are, any other std::exception as an Exception with
// its text, so that the run ends in the usual error box.
void RunWorkers(int count, const std::function<void(int)>& work);

// True when the error is a want of memory ("Out of memory.", "Out of system
// resources.", std::bad_alloc): work that meets it beside other workers may
// succeed alone, so it is done again by one worker before it counts.
bool IsWantOfMemory(const std::exception_ptr& error);

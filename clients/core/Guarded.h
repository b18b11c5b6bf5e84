#pragma once

// Every call a host makes into a plug-in client through C passes through
// guarded(): an exception (an allocation that failed, a host function that
// threw back at us) ends there, in the failure the format defines, and never
// unwinds into the host, which would end it. A destructor's host calls pass
// through it too, an exception out of a destructor being the end of the
// program.
namespace ZelFx
{

template <typename Result, typename Call> Result guarded(Result failed, Call&& call) noexcept
{
    try
    {
        return call();
    }
    catch (...)
    {
        return failed;
    }
}

template <typename Call> void guarded(Call&& call) noexcept
{
    try
    {
        call();
    }
    catch (...)
    {
    }
}

} // namespace ZelFx

// plxpost32 on a display, unless told to post at once: the poster's window,
// filled from the command line when it names a post.
#pragma once

// Shows the window until the user closes it; the exit code (0).
int RunPosterWindow();

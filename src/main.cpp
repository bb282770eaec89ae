/*
 * Hands the command line to run_application; when it returns, the exit status is 0.
 */
#include "app/run_application.hpp"

int main(int argc, char** argv) { zel::run_application(argc, argv); }

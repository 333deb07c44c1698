#include <cstdio>
#include <string>

#include "tools/batch/Commands.h"
#include "tools/batch/Common.h"

namespace {
constexpr const char* Usage = "records FILE [--layout 1|2]";

constexpr const char* Header =
    "t,u1,u2,cond,deltas,x,y,theta,val9,dx,dy,dtheta,val13,ddx,ddy,ddtheta,fr,fs,a_true,"
    "psi_true,U1_inf,U1_sup,U2_inf,U2_sup,X_inf,X_sup,Y_inf,Y_sup,Theta_inf,Theta_sup,Dx_inf,"
    "Dx_sup,Dy_inf,Dy_sup,Dtheta_inf,Dtheta_sup,Ddx_inf,Ddx_sup,Ddy_inf,Ddy_sup,Ddtheta_inf,"
    "Ddtheta_sup";
}  // namespace

int RunRecords(const std::vector<std::string>& args) {
    batch::Arguments a;
    std::string error;
    int layout = 0;
    if (!batch::ParseArguments(args, {"--layout"}, a, error) || !batch::ParseLayout(a, layout, error))
        return batch::UsageError(error, Usage);
    if (a.positional.size() != 1)
        return batch::UsageError(
            a.positional.empty() ? "records needs a FILE" : "records takes one FILE", Usage);

    Testcase tc;
    if (const int status = batch::LoadForCommand(a.positional[0], layout, tc); status != batch::ExitOk)
        return status;

    const std::vector<double>* const reals[20] = {
        &tc.t,     &tc.u1,   &tc.u2,   &tc.cond,   &tc.deltas, &tc.x,       &tc.y,
        &tc.theta, &tc.val9, &tc.dx,   &tc.dy,     &tc.dtheta, &tc.val13,   &tc.ddx,
        &tc.ddy,   &tc.ddtheta, &tc.fr, &tc.fs,    &tc.a_true, &tc.psi_true};
    const std::vector<interval>* const intervals[11] = {&tc.U1, &tc.U2, &tc.X, &tc.Y,
                                                        &tc.Theta, &tc.Dx, &tc.Dy, &tc.Dtheta,
                                                        &tc.Ddx, &tc.Ddy, &tc.Ddtheta};
    std::puts(Header);
    std::string row;
    for (std::size_t k = 0; k < tc.t.size(); ++k) {
        row.clear();
        for (const auto* s : reals) {
            row += batch::FormatShortest((*s)[k]);
            row += ',';
        }
        for (const auto* s : intervals) {
            row += batch::FormatShortest((*s)[k].inf);
            row += ',';
            row += batch::FormatShortest((*s)[k].sup);
            row += ',';
        }
        row.back() = '\n';
        std::fputs(row.c_str(), stdout);
    }
    return batch::FinishOutput();
}

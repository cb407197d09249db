// The Overview's figures, asked of their three sources at the same time. A source that fails
// leaves its figures unknown (null), so that the page never shows a failure as a count.
import type { AdminUser, SecurityReport } from "../adminApi";

export interface OverviewSources {
  listUsers(): Promise<AdminUser[]>;
  securityChecks(): Promise<SecurityReport>;
  aiEnabled(): Promise<boolean>;
}

export interface OverviewFigures {
  users: number | null;
  storageBytes: number | null;
  /** passing checks and all checks; null when the checks could not be run */
  deliverability: { pass: number; total: number } | null;
  aiEnabled: boolean | null;
}

export async function overviewFigures(sources: OverviewSources): Promise<OverviewFigures> {
  const [users, report, ai] = await Promise.allSettled([
    sources.listUsers(),
    sources.securityChecks(),
    sources.aiEnabled(),
  ]);
  return {
    users: users.status === "fulfilled" ? users.value.length : null,
    storageBytes:
      users.status === "fulfilled"
        ? users.value.reduce((sum, user) => sum + user.storageBytes, 0)
        : null,
    deliverability:
      report.status === "fulfilled"
        ? {
            pass: report.value.checks.filter((check) => check.status === "pass").length,
            total: report.value.checks.length,
          }
        : null,
    aiEnabled: ai.status === "fulfilled" ? ai.value : null,
  };
}

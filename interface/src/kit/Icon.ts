import type { ComponentType } from "react";

/** An icon component such as those of lucide-react; the kit passes the pixel size. */
export type Icon = ComponentType<{ size?: number | string; "aria-hidden"?: boolean | "true" }>;
